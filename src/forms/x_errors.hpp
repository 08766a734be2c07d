// What X protocol errors end the program. GDK's own handler ends it on any error outside an error
// trap. Another client that closes its window while GTK still writes to it (a selection reader
// that dies in the middle of an INCR transfer, a drag source that vanishes) must not end it so.
// Xlib's headers stay out of here: their macros (None, Status, True...) clash with our names.
#pragma once

#include <bitset>
#include <cstdint>

namespace numora::forms {

// The parts of an X error the policy decides on.
struct TXError {
  std::uint8_t errorCode = 0;
  std::uint8_t requestCode = 0;
  unsigned long resource = 0;  // an XID, as Xlib has it
  bool ours = false;           // the resource is one of this program's own windows
};

// True for an error that another client's vanished window causes on the requests GTK makes for
// selection transfers and drag and drop. An error on a window of our own is a fault of ours.
[[nodiscard]] bool IsVanishedPeerError(const TXError& error);

class TXErrorPolicy {
 public:
  // Puts the policy in front of the handler in place (GDK's: call it after the display opens).
  void Install();
  // True: the error is ignored (and logged, once for each request). False: the replaced handler
  // decides, as if the policy were not there.
  bool Ignores(const TXError& error);
  // The handler the policy replaced, type-erased so that Xlib's types stay out of this header.
  using TErasedHandler = void (*)();
  [[nodiscard]] TErasedHandler Previous() const { return previous_; }

 private:
  TErasedHandler previous_ = nullptr;
  std::bitset<256> logged_;  // by request code
};

// The application object's policy, the one the installed handler follows.
TXErrorPolicy& ApplicationXErrorPolicy();

}  // namespace numora::forms
