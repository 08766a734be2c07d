#include "forms/announcement.hpp"

namespace numora::forms {

namespace {

// Longer than the gaps between the keys of someone typing (a quarter of a second at fifty words
// a minute) and between the repeats of a held key (40 ms at X's default 25 a second), so that the
// answer neither cuts into the reader's echo of each key nor comes for every digit of a number;
// short enough to come as the hands leave the keys.
constexpr guint kPauseMs = 600;

}  // namespace

bool AccessibilityLoaded() {
  // The module makes itself the maker of every widget's accessible object.
  return atk_registry_get_factory_type(atk_get_default_registry(), GTK_TYPE_WIDGET) !=
         G_TYPE_INVALID;
}

TAnnouncer::~TAnnouncer() {
  if (timer_ != 0) {
    g_source_remove(timer_);
  }
}

void TAnnouncer::AfterPause(GtkWindow* window, std::string_view text) {
  // Without the accessibility module nobody hears it, and no timer runs. The one timer of the
  // program, and only while a reader can listen, since a pause can only be seen by waiting.
  if (!AccessibilityLoaded()) {
    return;
  }
  window_ = window;
  text_ = text;
  if (timer_ != 0) {
    g_source_remove(timer_);
  }
  timer_ = g_timeout_add(kPauseMs, OnPause, this);
}

gboolean TAnnouncer::OnPause(gpointer self) {
  auto* announcer = static_cast<TAnnouncer*>(self);
  announcer->timer_ = 0;
  GtkWidget* focused = gtk_window_get_focus(announcer->window_);
  if (focused != nullptr && gtk_widget_has_focus(focused) != FALSE) {
    announcer->Describe(gtk_widget_get_accessible(focused));
  }
  return G_SOURCE_REMOVE;
}

void TAnnouncer::Describe(AtkObject* focused) {
  if (described_.get() != focused) {
    RestoreDescribed();
    const gchar* own = atk_object_get_description(focused);
    ownDescription_ = own != nullptr ? own : "";
    described_.reset(ATK_OBJECT(g_object_ref(focused)));
    // ATK tells nobody of an object's first description (it takes it for part of building the
    // object): the control gets its own as the first, so that the announcement is news.
    if (focused->description == nullptr) {
      atk_object_set_description(focused, ownDescription_.c_str());
    }
  }
  atk_object_set_description(focused, text_.c_str());
}

void TAnnouncer::RestoreDescribed() {
  if (described_) {
    atk_object_set_description(described_.get(), ownDescription_.c_str());
    described_.reset();
  }
}

}  // namespace numora::forms
