// What GDK 2 does not pass on from the X server: the serial of a request, a window's state, a
// root window's property changes. Xlib's headers stay out of here: their macros (None,
// Button1...) clash with our names.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace numora::forms {

// The serial number the display's next request will carry.
unsigned long NextRequestSerial(GtkWidget* widget);

// What the X server says of a toplevel window now (a round trip).
enum class TXWindowState : std::uint8_t {
  Gone,       // destroyed
  Mapped,     // on the screen or about to be (mapped again after a reparenting, say)
  Iconified,  // unmapped by the window manager, which set WM_STATE to IconicState
  Withdrawn,  // unmapped otherwise
};
TXWindowState WindowStateNow(GtkWidget* widget);

// Calls `changed(data)` whenever a property of the screen's root window changes (_NET_WORKAREA,
// set by the window manager as panels come and go), from Start until Stop or destruction.
class TRootPropertyWatch {
 public:
  using TChanged = void (*)(gpointer data);
  TRootPropertyWatch() = default;
  TRootPropertyWatch(const TRootPropertyWatch&) = delete;
  TRootPropertyWatch& operator=(const TRootPropertyWatch&) = delete;
  ~TRootPropertyWatch() { Stop(); }
  // Adds property changes to the root window's events this client selects.
  void Start(GdkScreen* screen, const char* property, TChanged changed, gpointer data);
  void Stop();
  [[nodiscard]] bool Watching() const { return root_ != nullptr; }

 private:
  static GdkFilterReturn Filter(GdkXEvent* raw, GdkEvent* event, gpointer self);
  GdkWindow* root_ = nullptr;
  unsigned long atom_ = 0;
  TChanged changed_ = nullptr;
  gpointer data_ = nullptr;
};

}  // namespace numora::forms
