#include "forms/x_errors.hpp"

#include <X11/Xproto.h>
#include <gdk/gdkx.h>

#include <array>
#include <string_view>
#include <utility>

namespace numora::forms {

namespace {

// The requests GTK makes on a peer's window while it serves or reads a selection (writing an INCR
// piece or a reply, listening for the reader's property deletions, telling it the transfer is
// done) or while it takes part in drag and drop (XDND messages, the source's type list). GTK 2
// makes several of them without an error trap, or pops the trap before the error arrives. Only
// BadWindow is ignored: it is what a vanished window gives; nothing else was seen from a peer.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 5> kPeerRequests{{
    {X_ChangeWindowAttributes, "ChangeWindowAttributes"},
    {X_ChangeProperty, "ChangeProperty"},
    {X_DeleteProperty, "DeleteProperty"},
    {X_GetProperty, "GetProperty"},
    {X_SendEvent, "SendEvent"},
}};

constexpr std::string_view PeerRequestName(std::uint8_t requestCode) {
  for (const auto& [code, name] : kPeerRequests) {
    if (code == requestCode) {
      return name;
    }
  }
  return {};
}

// Our own windows are the ones GDK created; a foreign one stands for a peer's window.
bool IsOurWindow(Display* display, XID resource) {
  GdkDisplay* gdkDisplay = gdk_x11_lookup_xdisplay(display);
  if (gdkDisplay == nullptr) {
    return false;
  }
  gpointer known = gdk_xid_table_lookup_for_display(gdkDisplay, resource);
  return known != nullptr && GDK_IS_WINDOW(known) &&
         gdk_window_get_window_type(GDK_WINDOW(known)) != GDK_WINDOW_FOREIGN;
}

int OnXError(Display* display, XErrorEvent* event) {
  TXErrorPolicy& policy = ApplicationXErrorPolicy();
  const TXError error{event->error_code, event->request_code, event->resourceid,
                      IsOurWindow(display, event->resourceid)};
  if (policy.Ignores(error)) {
    return 0;
  }
  // Back to the type it was stored from.
  const auto previous = reinterpret_cast<XErrorHandler>(policy.Previous());
  return previous != nullptr ? previous(display, event) : 0;
}

}  // namespace

bool IsVanishedPeerError(const TXError& error) {
  return error.errorCode == BadWindow && !error.ours && !PeerRequestName(error.requestCode).empty();
}

void TXErrorPolicy::Install() {
  // Stored opaque, called back as itself.
  previous_ = reinterpret_cast<TErasedHandler>(XSetErrorHandler(OnXError));
}

bool TXErrorPolicy::Ignores(const TXError& error) {
  if (!IsVanishedPeerError(error)) {
    return false;
  }
  if (!logged_.test(error.requestCode)) {
    logged_.set(error.requestCode);
    // Only a message: nothing of ours was lost, and the same peer may cause it many times.
    g_message(
        "ignored X error BadWindow on %s for window 0x%lx: another program's window "
        "vanished during a selection transfer or a drag",
        PeerRequestName(error.requestCode).data(), error.resource);
  }
  return true;
}

}  // namespace numora::forms
