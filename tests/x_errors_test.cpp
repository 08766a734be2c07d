// Which X errors the program survives: those a vanished peer's window causes on the requests GTK
// makes for selection transfers and drag and drop, and those on a window of ours that another
// program destroyed before GDK heard of it; every other ends it, as GDK's own handler would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/application.hpp"
#include "forms/x_errors.hpp"
#include "gtk_support.hpp"

// Last: Xlib's macros (None, Button1...) would clash with names in our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <gdk/gdkx.h>

namespace numora {
namespace {

using forms::TXError;
using forms::TXErrorVerdict;
using testing_support::Settle;

struct ErrorCase {
  const char* what;
  TXError error;
  TXErrorVerdict verdict;
};

class XErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(XErrors, AreJudgedByErrorRequestAndWindow) {
  EXPECT_EQ(forms::Judge(GetParam().error), GetParam().verdict) << GetParam().what;
}

// While an error on a window of ours waits to be judged, what failed because of it waits too.
TEST(XErrors, ThoseThatFollowAWindowOfOursGoneWaitWithIt) {
  const std::vector<TXError> following{{BadDrawable, X_CreateGC, 9},
                                       {BadPixmap, X_FreePixmap, 9},
                                       {BadGC, X_PolyFillRectangle, 9},
                                       {FirstExtensionError + 1, 139, 9}};
  for (const TXError& error : following) {
    EXPECT_EQ(forms::Judge(error, true), TXErrorVerdict::FollowsOwnWindowGone)
        << int(error.errorCode);
    // Alone, a drawable GDK does not know waits for news of a destruction; the rest are faults.
    EXPECT_EQ(forms::Judge(error, false), error.errorCode == BadDrawable
                                              ? TXErrorVerdict::UnknownWindowGone
                                              : TXErrorVerdict::Fatal)
        << int(error.errorCode);
  }
  EXPECT_EQ(forms::Judge({BadAlloc, X_CreatePixmap, 9}, true), TXErrorVerdict::Fatal);
  EXPECT_EQ(forms::Judge({BadWindow, X_ChangeProperty, 9}, true), TXErrorVerdict::VanishedPeer);
}

constexpr auto kPeer = TXErrorVerdict::VanishedPeer;
constexpr auto kOwnGone = TXErrorVerdict::OwnWindowGone;
constexpr auto kFatal = TXErrorVerdict::Fatal;
// Judged later: a fault unless another program destroyed a window of ours first (below).
constexpr auto kUnknownGone = TXErrorVerdict::UnknownWindowGone;

INSTANTIATE_TEST_SUITE_P(
    Cases, XErrors,
    testing::Values(
        ErrorCase{"an INCR piece to a vanished reader", {BadWindow, X_ChangeProperty, 7}, kPeer},
        ErrorCase{"a reply's notice to a vanished reader", {BadWindow, X_SendEvent, 7}, kPeer},
        ErrorCase{
            "listening to a vanished reader", {BadWindow, X_ChangeWindowAttributes, 7}, kPeer},
        ErrorCase{"a vanished drag source's types", {BadWindow, X_GetProperty, 7}, kPeer},
        ErrorCase{"deleting on a vanished window", {BadWindow, X_DeleteProperty, 7}, kPeer},
        ErrorCase{"another error on the same request", {BadAtom, X_ChangeProperty, 7}, kFatal},
        ErrorCase{"out of memory", {BadAlloc, X_ChangeProperty, 7}, kFatal},
        ErrorCase{"a request no transfer makes", {BadWindow, X_MapWindow, 7}, kUnknownGone},
        ErrorCase{"no request at all", {BadWindow, 0, 7}, kFatal},
        ErrorCase{"drawing in a window of ours", {BadDrawable, X_CreatePixmap, 7, true}, kOwnGone},
        ErrorCase{
            "a property of a window of ours", {BadWindow, X_ChangeProperty, 7, true}, kOwnGone},
        ErrorCase{"a drawable GDK does not know", {BadDrawable, X_CreatePixmap, 7}, kUnknownGone},
        ErrorCase{
            "a mismatch on a window of ours", {BadMatch, X_ConfigureWindow, 7, true}, kFatal}));

// A drawable GDK no longer knows is forgiven only for requests made before a window of ours was
// destroyed by another program; any other is a fault of ours.
TEST(XErrorPolicy, AnUnknownDrawableIsForgivenOnlyAfterADestructionElsewhere) {
  const TXError early{BadDrawable, X_CreatePixmap, 7, false, 0, 40};
  const TXError late{BadDrawable, X_CreatePixmap, 7, false, 0, 60};
  forms::TXErrorPolicy policy;
  ASSERT_TRUE(policy.Ignores(early));
  EXPECT_TRUE(policy.JudgeDeferred()) << "no window of ours was destroyed";
  policy.NoteOwnWindowDestroyed(50);
  ASSERT_TRUE(policy.Ignores(early));
  EXPECT_FALSE(policy.JudgeDeferred()) << "made before the destruction was known";
  ASSERT_TRUE(policy.Ignores(late));
  EXPECT_TRUE(policy.JudgeDeferred()) << "made after the destruction was known";
}

// A window of ours destroyed by another program while GDK, not told yet, still asks things of it:
// the error is judged once GDK has handled the destruction, and the program carries on.
TEST(XErrorPolicy, AWindowOfOursDestroyedElsewhereEndsNothing) {
  forms::Application().XErrors().Install();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  bool destroyed = false;
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  gtk_widget_show(window);
  Settle();
  Display* ours = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window));
  const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window));

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, xid);
  XSync(other, False);
  XCloseDisplay(other);
  // GDK has not read the destruction notice yet: it draws, in a double-buffer pixmap it cannot
  // create for a window that is gone, with a GC and a RENDER picture on that pixmap; then it sets
  // a property on the window.
  gdk_window_invalidate_rect(gtk_widget_get_window(window), nullptr, TRUE);
  gdk_window_process_all_updates();
  const Atom name = XInternAtom(ours, "NUMORA_TEST", False);
  const unsigned char value = 1;
  XChangeProperty(ours, xid, name, XA_CARDINAL, 8, PropModeReplace, &value, 1);
  XSync(ours, False);
  Settle();
  EXPECT_TRUE(destroyed) << "GTK heard of the destruction";
}

}  // namespace
}  // namespace numora
