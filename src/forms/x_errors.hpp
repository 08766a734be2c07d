// What X protocol errors end the program. GDK's own handler ends it on any error outside an error
// trap. Another client must not end it so: one that closes its window while GTK still writes to
// it (a selection reader that dies in the middle of an INCR transfer, a drag source that
// vanishes), or one that destroys a window of ours while GDK, not told yet, still draws in it.
// Xlib's headers stay out of here: their macros (None, Status, True...) clash with our names.
#pragma once

#include <bitset>
#include <cstdint>
#include <utility>
#include <vector>

namespace numora::forms {

// The parts of an X error the policy decides on, and those it hands on.
struct TXError {
  std::uint8_t errorCode = 0;
  std::uint8_t requestCode = 0;
  unsigned long resource = 0;  // an XID, as Xlib has it
  bool ours = false;           // the resource is a live window of this program's own, for GDK
  std::uint8_t minorCode = 0;
  unsigned long serial = 0;
  void* display = nullptr;  // Xlib's Display
};

enum class TXErrorVerdict : std::uint8_t {
  Fatal,              // ends the program as GDK would: a fault of ours or of the server
  VanishedPeer,       // another client's window vanished during a selection transfer or a drag
  OwnWindowGone,      // perhaps a window of ours another client destroyed: known once GDK is told
  UnknownWindowGone,  // a window GDK no longer knows: ours if another client destroyed it first
  FollowsOwnWindowGone,  // what failed in turn, while such an error waits to be judged
};

// `judgingOwnWindow`: an OwnWindowGone error waits to be judged.
[[nodiscard]] TXErrorVerdict Judge(const TXError& error, bool judgingOwnWindow = false);

class TXErrorPolicy {
 public:
  // Puts the policy in front of the handler in place (GDK's: call it after the display opens).
  void Install();
  // True: the error is ignored (a vanished peer's is logged once for each request), or judged a
  // moment later. False: the replaced handler decides, as if the policy were not there.
  bool Ignores(const TXError& error);
  // The errors on windows of ours that GDK still took for alive, and those that followed them:
  // by now GDK has handled the destruction notices that came before them. An error on a window
  // still alive is a fault of ours and goes to the replaced handler, which ends the program; the
  // others are logged once.
  // Returns true when an error was handed on as a fault.
  bool JudgeDeferred();
  // Another client destroyed a window of ours, and GDK has forgotten it: an error on a window GDK
  // does not know, for a request made before `nextSerial`, may be about that window.
  void NoteOwnWindowDestroyed(unsigned long nextSerial);
  // The handler the policy replaced, type-erased so that Xlib's types stay out of this header.
  using TErasedHandler = void (*)();
  [[nodiscard]] TErasedHandler Previous() const { return previous_; }

 private:
  TErasedHandler previous_ = nullptr;
  std::bitset<256> logged_;  // by request code
  bool loggedOwnWindow_ = false;
  std::vector<std::pair<TXError, TXErrorVerdict>> deferred_;
  unsigned long ownWindowGoneSerial_ = 0;  // requests before it may name a window of ours gone
};

// The application object's policy, the one the installed handler follows.
TXErrorPolicy& ApplicationXErrorPolicy();

}  // namespace numora::forms
