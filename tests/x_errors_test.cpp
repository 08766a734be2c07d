// Which X errors the program survives: those a vanished peer's window causes on the requests
// GTK makes for selection transfers and drag and drop, and no others.
#include <gtest/gtest.h>

#include "forms/x_errors.hpp"

// Last: Xlib's macros (None, Button1...) would clash with names in our headers.
#include <X11/X.h>
#include <X11/Xproto.h>

namespace numora {
namespace {

using forms::IsVanishedPeerError;
using forms::TXError;

struct ErrorCase {
  const char* what;
  TXError error;
  bool ignored;
};

class XErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(XErrors, OnlyAVanishedPeersWindowIsIgnored) {
  EXPECT_EQ(IsVanishedPeerError(GetParam().error), GetParam().ignored) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XErrors,
    testing::Values(
        ErrorCase{
            "an INCR piece to a vanished reader", {BadWindow, X_ChangeProperty, 7, false}, true},
        ErrorCase{
            "a reply's notice to a vanished reader", {BadWindow, X_SendEvent, 7, false}, true},
        ErrorCase{"listening to a vanished reader",
                  {BadWindow, X_ChangeWindowAttributes, 7, false},
                  true},
        ErrorCase{"a vanished drag source's types", {BadWindow, X_GetProperty, 7, false}, true},
        ErrorCase{"deleting on a vanished window", {BadWindow, X_DeleteProperty, 7, false}, true},
        ErrorCase{"the same on a window of our own", {BadWindow, X_ChangeProperty, 7, true}, false},
        ErrorCase{
            "another error on the same request", {BadAtom, X_ChangeProperty, 7, false}, false},
        ErrorCase{"out of memory", {BadAlloc, X_ChangeProperty, 7, false}, false},
        ErrorCase{"a request no transfer makes", {BadWindow, X_MapWindow, 7, false}, false},
        ErrorCase{"no request at all", {BadWindow, 0, 7, false}, false}));

}  // namespace
}  // namespace numora
