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

// Orca 48's speech generator keeps what it read of a control's description until its next sweep,
// every 2 s, whatever the control says meanwhile: a control read holding nothing may be read so
// again for that long. With the pause on top, and some slack for a reader that is busy.
constexpr gint64 kReaderKeepsUs = (2000 + kPauseMs + 400) * G_TIME_SPAN_MILLISECOND;

// The mark of a control read with the result, where it holds the result itself.
constexpr char kReadWithResult[] = "numora-read-with-result";
// When a control read with the result last had the focus while holding none (a gint64).
constexpr char kReadBlank[] = "numora-read-blank";

// Whether a reader reads the result with this control when it comes to it.
bool ReadWithResult(AtkObject* accessible) {
  if (g_object_get_data(G_OBJECT(accessible), kReadWithResult) != nullptr) {
    return true;
  }
  GObjectPtr<AtkRelationSet> relations(atk_object_ref_relation_set(accessible));
  return relations &&
         atk_relation_set_contains(relations.get(), ATK_RELATION_DESCRIBED_BY) != FALSE;
}

bool HoldsNothing(AtkObject* accessible) {
  const gchar* description = atk_object_get_description(accessible);
  return description == nullptr || *description == '\0';
}

void MarkReadBlank(AtkObject* accessible) {
  auto* when = g_new(gint64, 1);
  *when = g_get_monotonic_time();
  g_object_set_data_full(G_OBJECT(accessible), kReadBlank, when, g_free);
}

// Whether the reader may still have, from a reading of the focused control while it held nothing,
// nothing to say of it: its reading on arrival then told no result.
bool MayHaveReadBlank(AtkObject* accessible) {
  const auto* when =
      static_cast<const gint64*>(g_object_get_data(G_OBJECT(accessible), kReadBlank));
  return when != nullptr && g_get_monotonic_time() - *when < kReaderKeepsUs;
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
  // labels for a minute, and read it out, stale, whenever the focus comes back: the controls hold
  // the result themselves. The readers before (Orca 43) read the labels afresh each time.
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
  bool changed;  // the result has just changed
};

// The result held by every control in `widget` read with it, but the focused one: a reader says a
// change of the focused control's description at once, and none of others'. Orca 48 reads the
// focused control at each key, keeping what it read for up to 2 s: so from the change on, until
// the user pauses, the focused control holds no result rather than the one before.
void Hold(GtkWidget* widget, gpointer holding) {
  const auto* what = static_cast<const Holding*>(holding);
  AtkObject* accessible =
      gtk_widget_get_can_focus(widget) != FALSE ? gtk_widget_get_accessible(widget) : nullptr;
  if (accessible != nullptr && ReadWithResult(accessible)) {
    if (widget != what->focused) {
      Describe(accessible, what->text);
    } else {
      if (what->changed && g_strcmp0(atk_object_get_description(accessible), what->text) != 0) {
        Describe(accessible, "");
      }
      if (HoldsNothing(accessible)) {
        MarkReadBlank(accessible);
      }
    }
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), Hold, holding);
  }
}

}  // namespace

void ReadWith(AtkObject* described, AtkObject* describer) {
  if (!HoldsResults()) {
    atk_object_add_relationship(described, ATK_RELATION_DESCRIBED_BY, describer);
    atk_object_add_relationship(describer, ATK_RELATION_DESCRIPTION_FOR, described);
    return;
  }
  // No relation: while a change is due the control holds no result, and a reader would read the
  // labels instead, as it kept them. It starts with what they show.
  g_object_set_data(G_OBJECT(described), kReadWithResult, GINT_TO_POINTER(TRUE));
  std::string description = described->description != nullptr ? described->description : "";
  const gchar* shown = atk_object_get_name(describer);
  if (shown != nullptr && *shown != '\0') {
    description.append(description.empty() ? "" : " ").append(shown);
  }
  atk_object_set_description(described, description.c_str());
}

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
  HoldResult(true);
  StartPause();
}

void TAnnouncer::HoldResult(bool changed) {
  if (!HoldsResults() || text_.empty()) {
    return;
  }
  GtkWindow* window = window_.get();
  Holding holding{gtk_window_get_focus(window), text_.c_str(), changed};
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
  static_cast<TAnnouncer*>(self)->HoldResult(false);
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
  const bool described = ReadWithResult(accessible);
  if (announcer->focusMoved_ && described && !(HoldsResults() && MayHaveReadBlank(accessible))) {
    return G_SOURCE_REMOVE;  // read with the control on arrival
  }
  // Where the control holds the result, its changing is what the reader says.
  if (!(described && HoldsResults() && Describe(accessible, announcer->text_.c_str()))) {
    SayThrough(accessible, announcer->text_.c_str());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace numora::forms
