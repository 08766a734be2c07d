// What a screen reader should say of a change the user made, once the user pauses.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "forms/gobject_ptr.hpp"

namespace numora::forms {

// Whether the toolkit's accessibility module (gail) is loaded. Without it every accessible object
// is a stand-in that no reader ever reaches, and building one costs start-up time for nothing.
bool AccessibilityLoaded();

// A reader says an announcement from the control that has the keyboard focus; it does not voice a
// change of a label that has no focus. Where a reader finds the current result at any time is the
// result's own labels, which describe the controls that change it (a described-by relation, read
// with the control on arrival and on where-am-I). Two kinds of readers meet here:
// - those of ATK 2.46 (Orca 43) hear no announcement; they voice a change of the focused control's
//   accessible description (as they voice a tooltip). The description changes to the result and
//   straight back, so that they hear the one change, and no description ever holds a result.
// - those of ATK 2.50 and later (Orca 48) hear announcements, and drop a queued change of an object
//   when a later one of the same object is queued (the change back). They also keep what they
//   read of a control's describing labels for a minute, and of its own description until their
//   next sweep, every 2 s, whatever the control holds meanwhile; and they read the focused
//   control at each key. So the controls read with the result hold it as their own description,
//   with no relation to the labels: the others at each change; the focused one holds none from
//   the change on, and the result once the user pauses (that change is what the reader says; a
//   result the same as the one held is announced).
//
// Each change is said once, with the result current at that moment:
// - a newer change, or the focus moving within the window, starts the pause again, so that it is
//   never said between the keys of a Tab storm nor during the reader's reading of the control
//   the focus came to;
// - if the focus ended on a control read with the result, the reader's reading of it on arrival
//   has said the result: nothing more is said; unless Orca 48 may still have it as it read it
//   holding none, moments before;
// - while the window is not the active one (the About window in front, the window withdrawn) it
//   waits, and is said once the user is back, after the reader has read where the focus is.
class TAnnouncer {
 public:
  TAnnouncer() = default;
  TAnnouncer(const TAnnouncer&) = delete;
  TAnnouncer& operator=(const TAnnouncer&) = delete;
  ~TAnnouncer();

  // Says `text` once the user pauses in `window`. Does nothing at all when no accessibility
  // support is loaded: nobody could hear it.
  void AfterPause(GtkWindow* window, std::string_view text);

  // Whether an announcement is waiting to be said (for tests).
  [[nodiscard]] bool Pending() const { return pending_; }

 private:
  void Watch(GtkWindow* window);
  void Forget();
  void StartPause();
  void StopPause();
  void HoldResult(bool changed);
  static void OnFocusSet(GtkWindow* window, GtkWidget* widget, gpointer self);
  static void OnFocusMoving(GtkWindow* window, GtkWidget* widget, gpointer self);
  static void OnActiveChanged(GObject* window, GParamSpec* property, gpointer self);
  static void OnDestroy(GtkWidget* window, gpointer self);
  static gboolean OnPause(gpointer self);

  GObjectPtr<GtkWindow> window_;
  std::string text_;
  bool pending_ = false;
  bool focusMoved_ = false;  // since the change: the reader has read another control since
  guint timer_ = 0;
};

// Makes `describer` (a label that shows the result) read with `described` (a control that changes
// it) when a reader comes to it and on where-am-I.
void ReadWith(AtkObject* described, AtkObject* describer);

// Says `text` from `accessible`: as an announcement where ATK carries one, otherwise through its
// description, which ends as it was.
void SayThrough(AtkObject* accessible, const char* text);

}  // namespace numora::forms
