#include "forms/x_events.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace numora::forms {

namespace {

// ICCCM's WM_STATE: the window manager's record of a client window; 0 when there is none.
long WindowManagerState(Display* display, Window window) {
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  long state = 0;
  // Length 1 fetches just the first 32-bit item, the state, and leaves the rest of the property
  // unread. A missing property or one of another type yields no items, so the result stays 0.
  if (XGetWindowProperty(display, window, wmState, 0, 1, False, wmState, &type, &format, &items,
                         &after, &data) == Success &&
      format == 32 && items == 1) {
    state = *reinterpret_cast<long*>(data);  // 32-bit items come as long
  }
  if (data != nullptr) {
    XFree(data);
  }
  return state;
}

}  // namespace

TXWindowState WindowStateNow(GtkWidget* widget) {
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  if (gdkWindow == nullptr || GDK_WINDOW_DESTROYED(gdkWindow)) {
    return TXWindowState::Gone;
  }
  Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
  const Window window = GDK_WINDOW_XID(gdkWindow);
  // The window may be gone by now: that is no error, it is the answer.
  gdk_error_trap_push();
  XWindowAttributes attributes{};
  const Status known = XGetWindowAttributes(display, window, &attributes);
  const long state = known != 0 ? WindowManagerState(display, window) : 0;
  // The requests above wait for their replies, so their errors have arrived before the pop. A
  // window destroyed between the two queries shows up here although `known` is nonzero.
  const bool failed = gdk_error_trap_pop() != 0;
  if (known == 0 || failed) {
    return TXWindowState::Gone;
  }
  // A mapped window with an unmapped ancestor (IsUnviewable) counts as mapped too.
  if (attributes.map_state != IsUnmapped) {
    return TXWindowState::Mapped;
  }
  return state == IconicState ? TXWindowState::Iconified : TXWindowState::Withdrawn;
}

// Read from Xlib's own counter, without a round trip. If this gives 120 and an unmap later carries
// 119, the server had not yet handled request 120 when it unmapped the window.
unsigned long NextRequestSerial(GtkWidget* widget) {
  return NextRequest(GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget)));
}

void TRootPropertyWatch::Start(GdkScreen* screen, const char* property, TChanged changed,
                               gpointer data) {
  Stop();
  root_ = gdk_screen_get_root_window(screen);
  atom_ = gdk_x11_get_xatom_by_name_for_display(gdk_screen_get_display(screen), property);
  changed_ = changed;
  data_ = data;
  // Through GDK, which keeps its own record of the root window's mask (structure events, all that
  // its settings and screen watches ask for there): setting it anew loses none of theirs.
  gdk_window_set_events(
      root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root_, Filter, this);
}

void TRootPropertyWatch::Stop() {
  if (root_ != nullptr) {
    gdk_window_remove_filter(root_, Filter, this);
    root_ = nullptr;
  }
}

GdkFilterReturn TRootPropertyWatch::Filter(GdkXEvent* raw, GdkEvent* /*event*/, gpointer self) {
  const auto* event = static_cast<const XEvent*>(raw);
  const auto* watch = static_cast<const TRootPropertyWatch*>(self);
  if (event->type == PropertyNotify && event->xproperty.atom == watch->atom_) {
    watch->changed_(watch->data_);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace numora::forms
