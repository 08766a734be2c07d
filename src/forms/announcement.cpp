#include "forms/announcement.hpp"

namespace numora::forms {

namespace {

// Longer than the gaps between the keys of someone typing (a quarter of a second at fifty words
// a minute) and between the repeats of a held key (40 ms at X's default 25 a second), so that the
// answer neither cuts into the reader's echo of each key nor comes for every digit of a number;
// short enough to come as the hands leave the keys. A reader takes the focus's news in well
// within it, so an answer after a focus move comes after the reading of where the focus is.
constexpr guint kPauseMs = 600;

// ATK_LIVE_POLITE, which ATK 2.46's headers lack: after whatever the reader is saying, never
// cutting into the echo of a key.
constexpr gint kPolite = 1;

// Whether a reader reads other objects as this one's description when it comes to it.
bool DescribedByOthers(AtkObject* accessible) {
  GObjectPtr<AtkRelationSet> relations(atk_object_ref_relation_set(accessible));
  return relations &&
         atk_relation_set_contains(relations.get(), ATK_RELATION_DESCRIBED_BY) != FALSE;
}

// Whether the ATK loaded carries announcements to the readers of its release.
bool AnnouncementsCarried() {
  // From 2.50 on, ATK's objects have the signal, its bridge sends it to the bus as an announcement,
  // and the readers of those releases (Orca 48) voice it. ATK 2.46's older "announcement" signal
  // reaches the bus too, but Orca 43 listens for neither. The ATK is the one loaded, whatever the
  // program was built against.
  static const bool carried = g_signal_lookup("notification", ATK_TYPE_OBJECT) != 0;
  return carried;
}

bool HoldsResults() {
  // The readers that hear announcements (Orca 48) keep what they read of a control's describing
  // labels until they end, and read it out, stale, whenever the focus comes back; a control's own
  // description comes before it. The readers before (Orca 43) read the labels afresh each time.
  return AnnouncementsCarried();
}

// ATK tells nobody of an object's first description (it takes it for part of building the
// object): the control gets its own as the first, so that the next is news.
void OwnDescription(AtkObject* accessible) {
  if (accessible->description == nullptr) {
    const gchar* own = atk_object_get_description(accessible);
    atk_object_set_description(accessible, own != nullptr ? own : "");
  }
}

// Changes `accessible`'s description to `text`, telling readers; whether it was another.
bool Describe(AtkObject* accessible, const char* text) {
  OwnDescription(accessible);
  if (g_strcmp0(atk_object_get_description(accessible), text) == 0) {
    return false;
  }
  atk_object_set_description(accessible, text);
  return true;
}

struct Holding {
  GtkWidget* focused;
  const char* text;
};

// The result held by every control in `widget` that the result labels describe, but the focused
// one: a reader says a change of the focused control's description at once, and none of others'.
void Hold(GtkWidget* widget, gpointer holding) {
  const auto* what = static_cast<const Holding*>(holding);
  if (widget != what->focused && gtk_widget_get_can_focus(widget) != FALSE) {
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    if (DescribedByOthers(accessible)) {
      Describe(accessible, what->text);
    }
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), Hold, holding);
  }
}

}  // namespace

bool AccessibilityLoaded() {
  // The module makes itself the maker of every widget's accessible object.
  return atk_registry_get_factory_type(atk_get_default_registry(), GTK_TYPE_WIDGET) !=
         G_TYPE_INVALID;
}

void SayThrough(AtkObject* accessible, const char* text) {
  if (AnnouncementsCarried()) {
    // A reader that merges the queued changes of one object would hear only the return of the
    // description below, and say nothing. The announcement stands alone, and holds nothing.
    g_signal_emit_by_name(accessible, "notification", text, kPolite);
    return;
  }
  OwnDescription(accessible);
  const gchar* own = atk_object_get_description(accessible);
  const std::string before = own != nullptr ? own : "";
  // Each change reaches the reader with its value: it says the first, and nothing of the return
  // to an empty description. (Every control that takes the focus here has none of its own.)
  atk_object_set_description(accessible, text);
  atk_object_set_description(accessible, before.c_str());
}

TAnnouncer::~TAnnouncer() {
  Forget();
}

void TAnnouncer::AfterPause(GtkWindow* window, std::string_view text) {
  // Without the accessibility module nobody hears it, and no timer runs for it: a pause can only
  // be seen by waiting, so the timer runs only while a reader can listen.
  if (!AccessibilityLoaded() || window == nullptr) {
    return;
  }
  if (window != window_.get()) {
    Watch(window);
  }
  text_ = text;
  pending_ = true;
  focusMoved_ = false;
  HoldResult();
  StartPause();
}

void TAnnouncer::HoldResult() {
  if (!HoldsResults() || text_.empty()) {
    return;
  }
  GtkWindow* window = window_.get();
  Holding holding{gtk_window_get_focus(window), text_.c_str()};
  Hold(GTK_WIDGET(window), &holding);
}

void TAnnouncer::Watch(GtkWindow* window) {
  Forget();
  window_.reset(GTK_WINDOW(g_object_ref(window)));
  g_signal_connect(window, "set-focus", G_CALLBACK(OnFocusSet), this);
  // Before the focus moves, the control it comes to; after, the one it left.
  g_signal_connect(window, "set-focus", G_CALLBACK(OnFocusMoving), this);
  g_signal_connect_after(window, "set-focus", G_CALLBACK(OnFocusMoving), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(OnActiveChanged), this);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), this);
}

void TAnnouncer::Forget() {
  StopPause();
  pending_ = false;
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    window_.reset();
  }
}

void TAnnouncer::StartPause() {
  StopPause();
  timer_ = g_timeout_add(kPauseMs, OnPause, this);
}

void TAnnouncer::StopPause() {
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
}

void TAnnouncer::OnFocusSet(GtkWindow* /*window*/, GtkWidget* /*widget*/, gpointer self) {
  auto* announcer = static_cast<TAnnouncer*>(self);
  if (announcer->pending_) {
    announcer->focusMoved_ = true;
    announcer->StartPause();
  }
}

void TAnnouncer::OnFocusMoving(GtkWindow* /*window*/, GtkWidget* /*widget*/, gpointer self) {
  static_cast<TAnnouncer*>(self)->HoldResult();
}

void TAnnouncer::OnActiveChanged(GObject* window, GParamSpec* /*property*/, gpointer self) {
  auto* announcer = static_cast<TAnnouncer*>(self);
  if (!announcer->pending_) {
    return;
  }
  if (gtk_window_is_active(GTK_WINDOW(window)) != FALSE) {
    // Back from another window: the reader reads the window and its focus first.
    announcer->focusMoved_ = true;
    announcer->StartPause();
  } else {
    announcer->StopPause();
  }
}

void TAnnouncer::OnDestroy(GtkWidget* /*window*/, gpointer self) {
  // Its controls are gone: nobody is left to say it through.
  static_cast<TAnnouncer*>(self)->Forget();
}

gboolean TAnnouncer::OnPause(gpointer self) {
  auto* announcer = static_cast<TAnnouncer*>(self);
  announcer->timer_ = 0;
  GtkWindow* window = announcer->window_.get();
  GtkWidget* focused = gtk_window_get_focus(window);
  if (!announcer->pending_ || gtk_window_is_active(window) == FALSE || focused == nullptr ||
      gtk_widget_has_focus(focused) == FALSE) {
    return G_SOURCE_REMOVE;  // still due: said once the window is active again
  }
  announcer->pending_ = false;
  AtkObject* accessible = gtk_widget_get_accessible(focused);
  const bool described = DescribedByOthers(accessible);
  if (announcer->focusMoved_ && described) {
    return G_SOURCE_REMOVE;  // read with the control on arrival
  }
  // Where the control holds the result, its changing is what the reader says.
  if (!(described && HoldsResults() && Describe(accessible, announcer->text_.c_str()))) {
    SayThrough(accessible, announcer->text_.c_str());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace numora::forms
