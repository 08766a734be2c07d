#include "forms/x_errors.hpp"

#include <X11/Xproto.h>
#include <gdk/gdkx.h>

#include <algorithm>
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

// Our own windows are the ones GDK created and has not seen destroyed; a foreign one stands for a
// peer's window.
bool IsOurWindow(Display* display, XID resource) {
  GdkDisplay* gdkDisplay = gdk_x11_lookup_xdisplay(display);
  if (gdkDisplay == nullptr) {
    return false;
  }
  gpointer known = gdk_xid_table_lookup_for_display(gdkDisplay, resource);
  return known != nullptr && GDK_IS_WINDOW(known) && !GDK_WINDOW_DESTROYED(GDK_WINDOW(known)) &&
         gdk_window_get_window_type(GDK_WINDOW(known)) != GDK_WINDOW_FOREIGN;
}

int HandOn(const TXErrorPolicy& policy, Display* display, XErrorEvent* event) {
  // Back to the type it was stored from.
  const auto previous = reinterpret_cast<XErrorHandler>(policy.Previous());
  return previous != nullptr ? previous(display, event) : 0;
}

int OnXError(Display* display, XErrorEvent* event) {
  TXErrorPolicy& policy = ApplicationXErrorPolicy();
  const TXError error{event->error_code,
                      event->request_code,
                      event->resourceid,
                      IsOurWindow(display, event->resourceid),
                      event->minor_code,
                      event->serial,
                      display};
  return policy.Ignores(error) ? 0 : HandOn(policy, display, event);
}

gboolean JudgeDeferredErrors(gpointer /*unused*/) {
  ApplicationXErrorPolicy().JudgeDeferred();
  return G_SOURCE_REMOVE;
}

}  // namespace

TXErrorVerdict Judge(const TXError& error, bool judgingOwnWindow) {
  if (error.errorCode == BadWindow && !error.ours && !PeerRequestName(error.requestCode).empty()) {
    return TXErrorVerdict::VanishedPeer;
  }
  // GDK makes no request on a window it knows destroyed; on one it still takes for alive, only
  // another client's XDestroyWindow, not handled yet, makes the window unknown to the server.
  if ((error.errorCode == BadWindow || error.errorCode == BadDrawable) && error.ours) {
    return TXErrorVerdict::OwnWindowGone;
  }
  // What GDK drew with a window that was gone fails in turn: the double-buffer pixmap it could
  // not create, the GC and the RENDER picture (an extension's error) made on that pixmap.
  const bool follows = error.errorCode == BadWindow || error.errorCode == BadDrawable ||
                       error.errorCode == BadPixmap || error.errorCode == BadGC ||
                       error.errorCode >= FirstExtensionError;
  if (judgingOwnWindow && follows) {
    return TXErrorVerdict::FollowsOwnWindowGone;
  }
  // Once GDK has read the destruction notice it forgets the window, but errors on the requests it
  // made before still arrive: whether the window was ours is known once the layer has heard of
  // the destruction too.
  if ((error.errorCode == BadWindow || error.errorCode == BadDrawable) && error.requestCode != 0 &&
      PeerRequestName(error.requestCode).empty()) {
    return TXErrorVerdict::UnknownWindowGone;
  }
  return TXErrorVerdict::Fatal;
}

void TXErrorPolicy::Install() {
  if (previous_ != nullptr) {
    return;  // installed twice, it would hand errors on to itself
  }
  // Stored opaque, called back as itself.
  previous_ = reinterpret_cast<TErasedHandler>(XSetErrorHandler(OnXError));
}

bool TXErrorPolicy::Ignores(const TXError& error) {
  const TXErrorVerdict verdict = Judge(error, !deferred_.empty());
  switch (verdict) {
    case TXErrorVerdict::Fatal:
      return false;
    case TXErrorVerdict::VanishedPeer:
      if (!logged_.test(error.requestCode)) {
        logged_.set(error.requestCode);
        // Only a message: nothing of ours was lost, and the same peer may cause it many times.
        g_message(
            "ignored X error BadWindow on %s for window 0x%lx: another program's window "
            "vanished during a selection transfer or a drag",
            PeerRequestName(error.requestCode).data(), error.resource);
      }
      return true;
    case TXErrorVerdict::OwnWindowGone:
    case TXErrorVerdict::UnknownWindowGone:
      // Nothing may be asked of the server in here; the destruction notice, read before this
      // error, is handled by GDK before the main loop is idle again.
      if (deferred_.empty()) {
        g_idle_add_full(G_PRIORITY_HIGH_IDLE, JudgeDeferredErrors, nullptr, nullptr);
      }
      deferred_.emplace_back(error, verdict);
      return true;
    case TXErrorVerdict::FollowsOwnWindowGone:
      deferred_.emplace_back(error, verdict);  // judged with the error it follows
      return true;
  }
  return false;
}

void TXErrorPolicy::NoteOwnWindowDestroyed(unsigned long nextSerial) {
  ownWindowGoneSerial_ = std::max(ownWindowGoneSerial_, nextSerial);
}

bool TXErrorPolicy::JudgeDeferred() {
  const auto errors = std::move(deferred_);
  deferred_.clear();
  for (const auto& [error, verdict] : errors) {
    auto* display = static_cast<Display*>(error.display);
    const bool stillOurs = error.ours && IsOurWindow(display, error.resource);
    const bool unexplained =
        verdict == TXErrorVerdict::UnknownWindowGone && error.serial >= ownWindowGoneSerial_;
    if (stillOurs || unexplained) {
      XErrorEvent event{};
      event.type = 0;
      event.display = display;
      event.resourceid = error.resource;
      event.serial = error.serial;
      event.error_code = error.errorCode;
      event.request_code = error.requestCode;
      event.minor_code = error.minorCode;
      HandOn(*this, display, &event);  // GDK's handler ends the program
      return true;
    }
  }
  if (!errors.empty() && !loggedOwnWindow_) {
    loggedOwnWindow_ = true;
    g_message("ignored %zu X errors on requests for window 0x%lx, which another program destroyed",
              errors.size(), errors.front().first.resource);
  }
  return false;
}

}  // namespace numora::forms
