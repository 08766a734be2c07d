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

// A reader voices a change of the accessible description of the control that has the keyboard
// focus (as it voices a tooltip), on every toolkit and screen reader that reads descriptions; it
// does not voice a change of a label that has no focus. So the result of a change is said by
// giving the focused control that description for a while: the user hears it, a reader that comes
// to the control later reads it with the control, and every label stays as it is.
class TAnnouncer {
 public:
  TAnnouncer() = default;
  TAnnouncer(const TAnnouncer&) = delete;
  TAnnouncer& operator=(const TAnnouncer&) = delete;
  ~TAnnouncer();

  // Says `text` once nothing else has been announced in `window` for a short pause. Does nothing
  // at all when no accessibility support is loaded: nobody could hear it.
  void AfterPause(GtkWindow* window, std::string_view text);

 private:
  static gboolean OnPause(gpointer self);
  void Describe(AtkObject* focused);
  void RestoreDescribed();

  GtkWindow* window_ = nullptr;
  std::string text_;
  guint timer_ = 0;
  // The control whose description carries the last announcement, and its description before.
  GObjectPtr<AtkObject> described_;
  std::string ownDescription_;
};

}  // namespace numora::forms
