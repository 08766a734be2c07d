// The entry itself: the GObject class with GtkEntry's signals and properties, GtkEditable, what
// the widget does about the core's changes, keys, mouse, focus, the input method and the blink.
#include "forms/text_entry.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <utility>

#include "forms/text_entry_accessible.hpp"
#include "forms/text_entry_private.hpp"
#include "forms/text_entry_testing.hpp"

// The GObject boilerplate wants C names; everything else lives in the namespace below.
struct NumoraTextEntry;
// The parent's class structure has to come first: GObject hands the same pointer around as a
// GtkWidgetClass. No slots are added, since the entry's own signals get their default handlers
// when they are registered, in InstallActionSignals.
struct NumoraTextEntryClass {
  GtkWidgetClass parent_class;
};

namespace numora::forms {
class EntryWidget;
}

// GObject allocates the instance as plain zeroed memory and runs no C++ constructor on it, so
// everything with a constructor lives in a separate EntryWidget. The parent instance must stay the
// first member for the casts between GtkWidget and NumoraTextEntry to hold.
struct NumoraTextEntry {
  GtkWidget parent_instance;
  // Owned: made in numora_text_entry_init, deleted and set to null in Finalize. Dispose therefore
  // still finds it, and the widget's handlers may count on it in between.
  numora::forms::EntryWidget* state;
};

extern "C" {
// Declared ahead because the type macro below refers to them, while their bodies at the end of the
// file need the handlers defined in between.
static void numora_text_entry_init(NumoraTextEntry* self);
static void numora_text_entry_class_init(NumoraTextEntryClass* klass);
static void numora_text_entry_editable_init(GtkEditableClass* iface);
}
// The type registration GLib's macro writes. GtkEditable makes the entry a drop-in for code and
// tests written against the toolkit's entry (its "changed" signal is the entry's own).
// NOLINTNEXTLINE
G_DEFINE_TYPE_WITH_CODE(NumoraTextEntry, numora_text_entry, GTK_TYPE_WIDGET,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_EDITABLE, numora_text_entry_editable_init))

namespace numora::forms {

namespace {

// The caret shows for two thirds of a blink cycle.
constexpr int kBlinkOnThirds = 2;
// With 50 ms between ticks, OnAutoscroll runs at most 20 times a second.
constexpr guint kAutoscrollMs = 50;
// Each full 8 pixels beyond the edge add one more character to a tick. A pointer 20 pixels out
// gives 20 / 8 = 2, so three characters a tick; one 5 pixels out gives a single character.
constexpr int kAutoscrollPixelsPerCharacter = 8;

// Signal ids, zero until the class is set up: the first two are looked up in
// numora_text_entry_editable_init, the third comes from InstallActionSignals. Both run before an
// instance can exist, so emitting code need not test them.
guint insertTextSignal = 0;
guint deleteTextSignal = 0;
guint preeditChangedSignal = 0;

}  // namespace

// The cast is unchecked: the caller must pass an entry of this type that has not been finalized.
// The reference is good until Finalize deletes the state.
EntryWidget& EntryOf(GtkWidget* widget) {
  return *reinterpret_cast<NumoraTextEntry*>(widget)->state;
}

EntryWidget::EntryWidget(GtkWidget* owner)
    : widget(owner), core(*this), view_(core), im_(gtk_im_multicontext_new()) {
  TakeDirection();
}

EntryWidget::~EntryWidget() {
  StopBlink();
  StopAutoscroll();
  ForgetLook();
}

void EntryWidget::QueueRedraw() {
  gtk_widget_queue_draw(widget);
}

void EntryWidget::QueueCaretRedraw() {
  if (!gtk_widget_is_drawable(widget) || view_.Layout() == nullptr) {
    return;
  }
  const Geometry& g = GeometryNow();
  if (overwrite_) {
    // The block caret is a character wide.
    gdk_window_invalidate_rect(gtk_widget_get_window(widget), &g.inner, FALSE);
    return;
  }
  // The caret (both halves of a split one) and its direction hooks reach a few pixels aside.
  for (const bool weak : {false, true}) {
    const int x = CaretWindowX(Cursor(), weak);
    const GdkRectangle caret{x - 4, g.inner.y, 9, g.inner.height};
    gdk_window_invalidate_rect(gtk_widget_get_window(widget), &caret, FALSE);
  }
}

// Zeroing the id lets this be called at any time and any number of times. A stale id must not
// reach g_source_remove, since the source it named no longer exists. MotionNotify also takes zero
// to mean that it may start a timer.
void EntryWidget::StopAutoscroll() {
  if (pointer.autoscrollTimer != 0) {
    g_source_remove(pointer.autoscrollTimer);
    pointer.autoscrollTimer = 0;
  }
}

// ---- Caret blink: from the desktop's settings; only the caret's rectangle is redrawn.

namespace {

struct BlinkSettings {
  bool blink = true;
  int time = 1200;   // ms per cycle
  int timeout = 10;  // s of blinking after the last action
};

// Read from the settings on each call, so a new cycle time or timeout counts from the next phase
// of the blink. The flag goes through a gboolean because g_object_get writes an int there, which
// would overrun a bool.
BlinkSettings BlinkOf(GtkWidget* widget) {
  BlinkSettings s;
  gboolean blink = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time",
               &s.time, "gtk-cursor-blink-timeout", &s.timeout, nullptr);
  // A cycle of no length cannot be timed, so it counts as not blinking.
  s.blink = blink != FALSE && s.time > 0;
  return s;
}

}  // namespace

// As the toolkit's entry blinks: a full cycle after the last action, then off for a third and on
// for two thirds; the time blinked counts whole cycles, and blinking stops, caret shown, once it
// exceeds gtk-cursor-blink-timeout.
gboolean EntryWidget::OnBlink(gpointer data) {
  EntryWidget& self = *static_cast<EntryWidget*>(data);
  const BlinkSettings s = BlinkOf(self.widget);
  // The timer that called this ends with the FALSE returned below, so its id is forgotten at once.
  // Otherwise StopBlink could later try to remove a source that is already gone.
  self.blinkTimer_ = 0;
  // Timeouts of G_MAXINT / 1000 seconds and more mean no end to the blinking; the test also keeps
  // the product in milliseconds from overflowing. With a 10 s timeout and cycles of 1200 ms, eight
  // cycles make 9600 and go on, nine make 10800 and stop it.
  if (s.timeout < G_MAXINT / 1000 &&
      self.blinkSpent_ > static_cast<guint>(std::max(s.timeout, 0)) * 1000U) {
    if (!self.caretOn_) {
      self.caretOn_ = true;
      self.QueueCaretRedraw();
    }
    return FALSE;  // until the next action
  }
  self.caretOn_ = !self.caretOn_;
  if (self.caretOn_) {
    // Counted as the caret comes back on, so blinkSpent_ grows once in a cycle, by the whole
    // cycle's length.
    self.blinkSpent_ += static_cast<guint>(s.time);
  }
  self.QueueCaretRedraw();
  // A cycle of 1200 ms gives 800 ms on and 400 ms off. As the two phases differ in length, each
  // one starts a fresh timer for the next instead of letting one timer repeat; the floor of 1 ms
  // keeps very short cycles from asking for a zero delay.
  const int phase = self.caretOn_ ? s.time * kBlinkOnThirds / 3 : s.time * (3 - kBlinkOnThirds) / 3;
  self.blinkTimer_ = g_timeout_add(static_cast<guint>(std::max(phase, 1)), OnBlink, data);
  return FALSE;
}

// Leaves caretOn_ as the last phase had it. RestartBlink is what brings a hidden caret back.
void EntryWidget::StopBlink() {
  if (blinkTimer_ != 0) {
    g_source_remove(blinkTimer_);
    blinkTimer_ = 0;
  }
}

// Called after each key press, change, focus-in or switch of editable: the caret shows at once and
// the time blinked starts again from zero. Calling it repeatedly is fine, since the old timer is
// removed first.
void EntryWidget::RestartBlink() {
  StopBlink();
  if (!caretOn_) {
    caretOn_ = true;
    QueueCaretRedraw();
  }
  blinkSpent_ = 0;
  // Without the focus, in a read-only entry or with text selected no timer is started, so the
  // caret keeps the shown state set above.
  if (!gtk_widget_has_focus(widget) || !editable_ || HasSelection()) {
    return;
  }
  const BlinkSettings s = BlinkOf(widget);
  if (s.blink) {
    blinkTimer_ = g_timeout_add(static_cast<guint>(s.time), OnBlink, this);
  }
}

// ---- Input method

void EntryWidget::TakePreeditFromIm() {
  if (im_ == nullptr) {
    return;
  }
  gchar* text = nullptr;
  PangoAttrList* attrs = nullptr;
  gint cursor = 0;
  gtk_im_context_get_preedit_string(im_.get(), &text, &attrs, &cursor);
  view_.SetPreedit(text != nullptr ? text : "", attrs, cursor);
  g_free(text);
}

void EntryWidget::SetPreedit(std::string_view utf8, PangoAttrList* attrs, int cursor) {
  view_.SetPreedit(utf8, attrs, cursor);
  UpdateViewWhenRealized();
  QueueRedraw();
}

void EntryWidget::ResetIm() {
  if (needImReset_) {
    // Cleared before the call: a reset can make the input method emit "commit" or
    // "preedit-changed" straight away, and a handler that comes back here must not reset a second
    // time.
    needImReset_ = false;
    gtk_im_context_reset(im_.get());
  }
}

void EntryWidget::SetEditable(bool editable) {
  if (editable_ == editable) {
    return;
  }
  // Asked once, so that the focus-out below and the focus-in further down go by the same answer.
  const bool focused = gtk_widget_has_focus(widget) != FALSE;
  if (!editable) {
    // What the input method was composing goes; it no longer hears from this entry.
    ResetIm();
    if (focused) {
      gtk_im_context_focus_out(im_.get());
    }
    SetPreedit("", nullptr, 0);
  }
  // Set after the reset and the focus-out, so that anything the input method sends in reply still
  // meets an editable entry; OnDeleteSurrounding, for one, ignores requests once this is false.
  editable_ = editable;
  if (editable && focused) {
    gtk_im_context_focus_in(im_.get());
  }
  // Has to follow the assignment, because RestartBlink looks at editable_ to decide whether the
  // caret blinks.
  RestartBlink();
  QueueRedraw();
}

namespace {

// ---- Mouse

// Extends the selection to the pointer, by characters, words or all, as the click began.
void SelectTo(EntryWidget& self, std::size_t at) {
  // After a triple click the whole text is selected already, and dragging must not shrink it.
  if (self.pointer.by == SelectBy::kAll) {
    return;
  }
  // The word first clicked stays selected whichever way the drag goes, by anchoring at its far
  // edge. In "one two three" with "two" taken (4 to 7), dragging to byte 1 gives bound 7 and caret
  // 0; dragging to byte 9 gives bound 4 and caret 13. Stepping one character on before looking
  // back lets a pointer right at a word's start find that word.
  if (self.pointer.by == SelectBy::kWords) {
    const std::size_t start =
        self.core.PreviousBoundary(self.Text().NextChar(at), Boundary::kWordStart);
    const std::size_t end = self.core.NextBoundary(self.Text().PrevChar(at), Boundary::kWordEnd);
    if (at < self.pointer.origin) {
      self.Select(self.pointer.originEnd, std::min(start, at));
    } else {
      // The min above and the max here keep the caret from stopping short of the pointer where no
      // word edge lies further out, as among trailing spaces.
      self.Select(self.pointer.origin, std::max(end, at));
    }
    return;
  }
  self.Select(self.pointer.origin, at);
}

gboolean OnAutoscroll(gpointer data) {
  EntryWidget& self = *static_cast<EntryWidget*>(data);
  // The pointer is beyond an edge: the selection grows that way, faster the further out it is.
  const Geometry& g = self.GeometryNow();
  const bool left = self.pointer.x < g.text.x;
  const int beyond = left ? g.text.x - self.pointer.x : self.pointer.x - (g.text.x + g.text.width);
  std::size_t at = self.Cursor();
  for (int step = 0; step <= beyond / kAutoscrollPixelsPerCharacter; ++step) {
    at = left ? self.core.PreviousBoundary(at, Boundary::kCluster)
              : self.core.NextBoundary(at, Boundary::kCluster);
  }
  SelectTo(self, at);
  return TRUE;
}

// A double click selects from the word edge before the press to the one after it, whichever kind
// of edge each is (the toolkit entry's rule: a press after "Hello" in "Hello, world" takes
// "Hello, "), with the caret at the end.
void SelectWordAt(EntryWidget& self, std::size_t at) {
  // At either end of the text there is no edge further out to look for, so the position itself
  // serves as that side of the selection.
  const std::size_t start = at == 0 ? 0 : self.core.PreviousBoundary(at, Boundary::kWordEdge);
  const std::size_t end =
      at >= self.Text().Bytes() ? at : self.core.NextBoundary(at, Boundary::kWordEdge);
  self.Select(start, end);
}

gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event) {
  EntryWidget& self = EntryOf(widget);
  if (event->window != gtk_widget_get_window(widget)) {
    return FALSE;
  }
  // Before the click is turned into a text position: a reset may commit or clear what was being
  // composed, which changes the text and the layout that ByteAtX looks in.
  self.ResetIm();
  if (gtk_widget_has_focus(widget) == FALSE) {
    // Tells GrabFocus that the focus comes from the mouse, so that it doesn't select the whole
    // text under the click. Set just around the call, which runs the handler before it returns.
    self.pointer.inClick = true;
    gtk_widget_grab_focus(widget);
    self.pointer.inClick = false;
  }
  const auto x = static_cast<int>(event->x);
  if (event->button == 3 && event->type == GDK_BUTTON_PRESS) {
    RequestMenu(widget, event->button, event->time);
    return TRUE;
  }
  const std::size_t at = self.ByteAtX(x);
  if (event->button == 2 && event->type == GDK_BUTTON_PRESS) {
    Paste(widget, GDK_SELECTION_PRIMARY, true, at);
    return TRUE;
  }
  if (event->button != 1) {
    return FALSE;
  }
  // GDK reports a double click as two plain presses followed by GDK_2BUTTON_PRESS, and a triple
  // one adds a third press and GDK_3BUTTON_PRESS. The single-press case has therefore already run
  // when the later ones do, and they must undo what it set up.
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if ((event->state & GDK_SHIFT_MASK) != 0) {
        self.pointer.by = SelectBy::kCharacters;
        // Shift extends what is there: from the fixed end of a selection, or from the caret when
        // nothing is selected. The origin has to be read before SelectTo moves the caret.
        self.pointer.origin = self.HasSelection() ? self.Bound() : self.Cursor();
        self.pointer.selecting = true;
        SelectTo(self, at);
      } else if (self.HasSelection() && at >= self.SelectionStart() && at <= self.SelectionEnd()) {
        // Perhaps the start of a drag of the selection; a plain click ends it on release.
        self.pointer.mayDrag = true;
        self.pointer.pressX = x;
        self.pointer.pressY = static_cast<int>(event->y);
      } else {
        self.pointer.by = SelectBy::kCharacters;
        self.pointer.origin = at;
        self.pointer.selecting = true;
        self.Select(at, at);
      }
      break;
    case GDK_2BUTTON_PRESS:
      // The plain press before this event may have landed in a selection and armed a drag, which
      // would otherwise start as soon as the pointer moved.
      self.pointer.mayDrag = false;
      self.pointer.by = SelectBy::kWords;
      SelectWordAt(self, at);
      // Read back after SelectWordAt has made the selection. Both edges are kept, since SelectTo
      // anchors at the right one when dragging left and at the left one when dragging right.
      self.pointer.origin = self.SelectionStart();
      self.pointer.originEnd = self.SelectionEnd();
      self.pointer.selecting = true;
      break;
    case GDK_3BUTTON_PRESS:
      self.pointer.mayDrag = false;
      self.pointer.by = SelectBy::kAll;
      SelectLine(self);
      self.pointer.selecting = true;
      break;
    default:
      break;
  }
  return TRUE;
}

gboolean ButtonRelease(GtkWidget* widget, GdkEventButton* event) {
  EntryWidget& self = EntryOf(widget);
  if (event->button != 1) {
    return FALSE;
  }
  // Still set, so neither a drag nor a double click came of the press: it was a plain click inside
  // the selection, and the caret goes to where the button came up.
  if (self.pointer.mayDrag) {
    self.pointer.mayDrag = false;
    const std::size_t at = self.ByteAtX(static_cast<int>(event->x));
    self.Select(at, at);
  }
  self.pointer.selecting = false;
  self.StopAutoscroll();
  return TRUE;
}

gboolean MotionNotify(GtkWidget* widget, GdkEventMotion* event) {
  EntryWidget& self = EntryOf(widget);

  const auto x = static_cast<int>(event->x);
  const auto y = static_cast<int>(event->y);
  if (self.pointer.mayDrag) {
    if (gtk_drag_check_threshold(widget, self.pointer.pressX, self.pointer.pressY, x, y) != FALSE) {
      self.pointer.mayDrag = false;
      StartDrag(widget, reinterpret_cast<GdkEvent*>(event));
    }
    return TRUE;
  }
  if (!self.pointer.selecting) {
    return FALSE;
  }
  self.pointer.x = x;
  const Geometry& g = self.GeometryNow();
  if (x < g.text.x || x >= g.text.x + g.text.width) {
    if (self.pointer.autoscrollTimer == 0) {
      self.pointer.autoscrollTimer = g_timeout_add(kAutoscrollMs, OnAutoscroll, &self);
    }
  } else {
    self.StopAutoscroll();
  }
  SelectTo(self, self.ByteAtX(x));
  return TRUE;
}

bool IsEnter(guint keyval) {
  return keyval == GDK_Return || keyval == GDK_KP_Enter || keyval == GDK_ISO_Enter;
}

gboolean KeyPress(GtkWidget* widget, GdkEventKey* event) {
  EntryWidget& self = EntryOf(widget);
  // Even a key that changes nothing brings the caret back and restarts its blinking.
  self.RestartBlink();
  // The input method first: typed text arrives through "commit".
  if (self.Editable() && gtk_im_context_filter_keypress(self.Im(), event) != FALSE) {
    self.ImTookKey();
    return TRUE;
  }
  // The input method let these keys pass, so whatever it is still composing is dropped before
  // Enter activates or Escape closes something through the bindings.
  if (IsEnter(event->keyval) || event->keyval == GDK_Escape) {
    self.ResetIm();
  }
  if (ActivateBindings(widget, event)) {
    return TRUE;
  }
  // Rings for keys that would have typed something into a read-only entry. The event is still
  // passed on with FALSE, so keys such as mnemonics can reach the window.
  if (!self.Editable() && event->length > 0) {
    gtk_widget_error_bell(widget);
  }
  return FALSE;
}

gboolean KeyRelease(GtkWidget* widget, GdkEventKey* event) {
  EntryWidget& self = EntryOf(widget);
  // Releases go to the input method as well, since some act on the release of a key, such as a
  // modifier pressed alone.
  if (self.Editable() && gtk_im_context_filter_keypress(self.Im(), event) != FALSE) {
    self.ImTookKey();
    return TRUE;
  }
  return ActivateBindings(widget, event) ? TRUE : FALSE;
}

gboolean FocusIn(GtkWidget* widget, GdkEventFocus* /*event*/) {
  EntryWidget& self = EntryOf(widget);
  // A read-only entry doesn't announce itself to the input method; SetEditable does so later if
  // the entry becomes editable while it has the focus.
  if (self.Editable()) {
    gtk_im_context_focus_in(self.Im());
  }
  self.RestartBlink();
  self.QueueRedraw();
  return FALSE;
}

gboolean FocusOut(GtkWidget* widget, GdkEventFocus* /*event*/) {
  EntryWidget& self = EntryOf(widget);
  gtk_im_context_focus_out(self.Im());
  self.StopBlink();
  self.QueueRedraw();
  return FALSE;
}

void GrabFocus(GtkWidget* widget) {
  EntryWidget& self = EntryOf(widget);
  // The parent's handler moves the focus, and the focus-in it leads to runs before the text is
  // selected here.
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->grab_focus(widget);
  gboolean selectOnFocus = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-entry-select-on-focus", &selectOnFocus,
               nullptr);
  // Reached by keyboard, an editable entry selects its text, ready to be typed over.
  if (self.Editable() && !self.pointer.inClick && selectOnFocus != FALSE) {
    self.SelectAll();
  }
}

void OnCommit(GtkIMContext* /*context*/, const gchar* text, gpointer data) {
  EnterText(*static_cast<EntryWidget*>(data), text);
}

void OnPreeditChanged(GtkIMContext* context, gpointer data) {
  EntryWidget& self = *static_cast<EntryWidget*>(data);
  gchar* text = nullptr;
  PangoAttrList* attrs = nullptr;
  gint cursor = 0;
  gtk_im_context_get_preedit_string(context, &text, &attrs, &cursor);
  // SetPreedit keeps the attribute list, so it is not released here, while the text is still this
  // function's and is freed once the signal's handlers have seen it.
  self.SetPreedit(text != nullptr ? text : "", attrs, cursor);
  g_signal_emit(self.widget, preeditChangedSignal, 0, text != nullptr ? text : "");
  g_free(text);
}

gboolean OnRetrieveSurrounding(GtkIMContext* context, gpointer data) {
  EntryWidget& self = *static_cast<EntryWidget*>(data);
  // A few hundred characters around the caret are all any input method looks at.
  const std::size_t from = self.Text().SkipBackward(self.Cursor(), kSliceChars);
  const std::size_t to = self.Text().SkipForward(self.Cursor(), kSliceChars);
  const std::string around = self.Text().Copy(from, to);
  gtk_im_context_set_surrounding(context, around.data(), static_cast<gint>(around.size()),
                                 static_cast<gint>(self.Cursor() - from));
  return TRUE;
}

gboolean OnDeleteSurrounding(GtkIMContext* /*context*/, gint offset, gint chars, gpointer data) {
  EntryWidget& self = *static_cast<EntryWidget*>(data);
  if (!self.Editable()) {
    return TRUE;
  }
  // Offset and count are in characters, counted from the caret. With the caret after 5 characters,
  // an offset of -2 and a count of 2 remove characters 3 and 4. The sum is made in long long so
  // that it can go below zero and be held at 0 instead of wrapping round.
  const std::size_t caretChar = self.Text().CharOfByte(self.Cursor());
  const auto first =
      static_cast<std::size_t>(std::max<long long>(0, static_cast<long long>(caretChar) + offset));
  const std::size_t from = self.Text().ByteOfChar(first);
  const std::size_t to =
      self.Text().ByteOfChar(first + static_cast<std::size_t>(std::max(chars, 0)));
  // Must outlive the deletion: the entry's answers to it (scrolling, blink, "changed") are made in
  // ChangeEnded.
  const EditCore::Change change(self.core);
  self.DeleteText(from, to);
  return TRUE;
}

// ---- Life cycle

void Realize(GtkWidget* widget) {
  gtk_widget_set_realized(widget, TRUE);
  EntryWidget& self = EntryOf(widget);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  const Geometry& g = self.GeometryNow();
  GdkWindowAttr attributes{};
  attributes.window_type = GDK_WINDOW_CHILD;
  attributes.x = allocation.x;
  attributes.y = allocation.y + g.frameY;
  attributes.width = allocation.width;
  attributes.height = g.frameHeight;
  attributes.wclass = GDK_INPUT_OUTPUT;
  attributes.visual = gtk_widget_get_visual(widget);
  attributes.colormap = gtk_widget_get_colormap(widget);
  attributes.cursor = gdk_cursor_new_for_display(gtk_widget_get_display(widget), GDK_XTERM);
  attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK |
                          GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                          GDK_BUTTON1_MOTION_MASK | GDK_BUTTON3_MOTION_MASK |
                          GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK;
  GdkWindow* window =
      gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                     GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_COLORMAP | GDK_WA_CURSOR);
  gdk_cursor_unref(attributes.cursor);
  gtk_widget_set_window(widget, window);
  gdk_window_set_user_data(window, widget);
  gtk_widget_style_attach(widget);
  self.FindLook();  // the look may bring another frame width
  SetBackground(widget);
  gtk_im_context_set_client_window(self.Im(), window);
  self.UpdateView();
}

void Unrealize(GtkWidget* widget) {
  EntryWidget& self = EntryOf(widget);
  // The input method must let go of the window before the parent's handler destroys it. The
  // selection and the look are given up before that for the same reason.
  gtk_im_context_set_client_window(self.Im(), nullptr);
  ReleasePrimary(widget);
  self.ForgetLook();
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->unrealize(widget);
  // Found again after the style has been detached, so that an entry that is not realized still has
  // a look to measure with.
  self.FindLook();
}

void SizeRequest(GtkWidget* widget, GtkRequisition* requisition) {
  EntryOf(widget).RequestSize(requisition);
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  EntryWidget& self = EntryOf(widget);
  self.GeometryChanged();
  const Geometry& g = self.GeometryNow();
  if (gtk_widget_get_realized(widget) != FALSE) {
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y + g.frameY,
                           allocation->width, g.frameHeight);
  }
  self.UpdateView();
}

void StyleSet(GtkWidget* widget, GtkStyle* previous) {
  EntryWidget& self = EntryOf(widget);
  // First, so that StyleChanged and the background below work from the new style's look and not
  // from the old one's.
  self.FindLook();
  self.StyleChanged();
  SetBackground(widget);
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->style_set(widget, previous);
}

void StateChanged(GtkWidget* widget, GtkStateType /*previous*/) {
  SetBackground(widget);
  gtk_widget_queue_draw(widget);
}

void DirectionChanged(GtkWidget* widget, GtkTextDirection previous) {
  EntryOf(widget).DirectionChanged();
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->direction_changed(widget, previous);
}

gboolean PopupMenuSignal(GtkWidget* widget) {
  // Opened from the keyboard: button 0 stands for no mouse button, as GTK expects when a menu pops
  // up this way.
  RequestMenu(widget, 0, gtk_get_current_event_time());
  return TRUE;
}

void Finalize(GObject* object) {
  auto* entry = reinterpret_cast<NumoraTextEntry*>(object);
  // The accessible is let go while the state still exists, and the parent's finalize comes last
  // because it frees the instance itself.
  if (entry->state->accessible != nullptr) {
    g_object_unref(entry->state->accessible);
  }
  delete entry->state;
  entry->state = nullptr;
  G_OBJECT_CLASS(numora_text_entry_parent_class)->finalize(object);
}

// GObject may dispose of an object more than once, so each step here leaves things so that doing
// it again does nothing. The state itself stays until Finalize, as handlers may still be called in
// between.
void Dispose(GObject* object) {
  auto* entry = reinterpret_cast<NumoraTextEntry*>(object);
  if (entry->state != nullptr) {
    EntryWidget& self = *entry->state;
    self.StopBlink();
    self.StopAutoscroll();
    DestroyMenu(self);
    if (GtkWidget* standIn = self.BindingStandIn()) {
      self.SetBindingStandIn(nullptr);
      gtk_widget_destroy(standIn);
      g_object_unref(standIn);
    }
  }
  G_OBJECT_CLASS(numora_text_entry_parent_class)->dispose(object);
}

AtkObject* GetAccessible(GtkWidget* widget) {
  EntryWidget& self = EntryOf(widget);
  if (self.accessible == nullptr) {
    // The widget keeps the one reference; the accessible goes with it.
    self.accessible = NewTextEntryAccessible(widget);
  }
  return self.accessible;
}

// ---- GtkEditable: character offsets, -1 for the end; changes from code, not from the user,
// so they are not refused when read-only (the toolkit's entry does the same).

std::size_t ByteOfOffset(const EntryWidget& self, gint offset) {
  return offset < 0 ? self.Text().Bytes()
                    : self.Text().ByteOfChar(static_cast<std::size_t>(offset));
}

// "insert-text", with the text passed where it lies: GLib would copy a string argument given to
// g_signal_emit, up to a NUL it may not find within `length`.
void EmitInsertText(GtkWidget* widget, const gchar* text, gint length, gint* position) {
  // g_signal_emitv takes the instance as the first value and then the signal's arguments in order.
  // `position` travels as a pointer, so the handlers can write back where the inserted text ends.
  std::array<GValue, 4> args{};
  g_value_init(&args[0], G_OBJECT_TYPE(widget));
  g_value_set_object(&args[0], widget);
  g_value_init(&args[1], G_TYPE_STRING);
  g_value_set_static_string(&args[1], text);
  g_value_init(&args[2], G_TYPE_INT);
  g_value_set_int(&args[2], length);
  g_value_init(&args[3], G_TYPE_POINTER);
  g_value_set_pointer(&args[3], position);
  g_signal_emitv(args.data(), insertTextSignal, 0, nullptr);
  // Of the four values just the object one holds a reference; the string is marked static and the
  // others are plain numbers and pointers.
  g_value_unset(&args[0]);
}

// Reached through gtk_editable_insert_text. It makes no change itself: the signal goes to the
// connected handlers, and RealInsertText runs last unless one of them stopped the emission.
void EditableInsert(GtkEditable* editable, const gchar* text, gint length, gint* position) {
  EmitInsertText(GTK_WIDGET(editable), text, length, position);
}

void EditableDelete(GtkEditable* editable, gint start, gint end) {
  g_signal_emit(editable, deleteTextSignal, 0, start, end);
}

// The class handlers of "insert-text" and "delete-text": what their handlers let through reaches
// the core here. Text that is not UTF-8 (a handler's own, say) is refused as a paste of it is, and
// the text stays as it was; beyond max-length the rest is cut, with the bell.
void RealInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position) {
  EntryWidget& self = EntryOf(GTK_WIDGET(editable));
  if (text == nullptr) {
    return;
  }
  const std::string_view bytes = length < 0
                                     ? std::string_view(text)
                                     : std::string_view(text, static_cast<std::size_t>(length));
  // What the entry emits itself was checked where it came in; a handler's own text is checked
  // here, the one place all text passes.
  const bool emitted = self.emitting && self.emitting->Bytes().data() == bytes.data() &&
                       self.emitting->Bytes().size() == bytes.size();
  std::optional<CheckedText> checked = emitted ? self.emitting : CheckedText::Of(bytes);
  if (!checked) {
    return;
  }
  const std::size_t at = ByteOfOffset(self, position != nullptr ? *position : -1);
  const auto most = static_cast<std::size_t>(std::max(self.properties.maxLength, 0));
  if (most > 0 && self.Text().Chars() + checked->Chars() > most) {
    checked = checked->Prefix(most - std::min(most, self.Text().Chars()));
    gtk_widget_error_bell(GTK_WIDGET(editable));
  }
  // Its notifications go out together once it is in, as the toolkit's entry sends them.
  g_object_freeze_notify(G_OBJECT(editable));
  if (self.core.Insert(at, *checked) && position != nullptr) {
    *position = static_cast<gint>(self.Text().CharOfByte(at) + checked->Chars());
  }
  g_object_thaw_notify(G_OBJECT(editable));
}

void RealDeleteText(GtkEditable* editable, gint start, gint end) {
  EntryWidget& self = EntryOf(GTK_WIDGET(editable));
  const auto length = static_cast<gint>(self.Text().Chars());
  // Any end out of range means the end of the text, and the start is then held between 0 and that
  // end. In 5 characters, (3, -1) removes 3 to 5, while the reversed (4, 2) becomes (2, 2) and
  // removes nothing.
  if (end < 0 || end > length) {
    end = length;
  }
  start = std::clamp(start, 0, end);
  g_object_freeze_notify(G_OBJECT(editable));
  self.core.Erase(ByteOfOffset(self, start), ByteOfOffset(self, end));
  g_object_thaw_notify(G_OBJECT(editable));
}

gchar* EditableChars(GtkEditable* editable, gint start, gint end) {
  EntryWidget& self = EntryOf(GTK_WIDGET(editable));
  const std::size_t from = ByteOfOffset(self, start);
  // A range given backwards yields an empty string, not a negative length. The caller owns the
  // result and frees it with g_free.
  const std::size_t to = std::max(from, ByteOfOffset(self, end));
  const std::string copy = self.Text().Copy(from, to);
  return g_strndup(copy.data(), copy.size());
}

void EditableSelect(GtkEditable* editable, gint start, gint end) {
  EntryWidget& self = EntryOf(GTK_WIDGET(editable));
  // The start becomes the fixed end and the end becomes the caret, so a start after the end
  // selects backwards and is kept that way.
  self.Select(ByteOfOffset(self, start), ByteOfOffset(self, end));
}

gboolean EditableSelection(GtkEditable* editable, gint* start, gint* end) {
  EntryWidget& self = EntryOf(GTK_WIDGET(editable));
  // Reported in text order, whichever end the caret is at. Both are filled in even when nothing is
  // selected, and FALSE then tells the caller so.
  const auto from = static_cast<gint>(self.Text().CharOfByte(self.SelectionStart()));
  const auto to = static_cast<gint>(self.Text().CharOfByte(self.SelectionEnd()));
  if (start != nullptr) {
    *start = from;
  }
  if (end != nullptr) {
    *end = to;
  }
  return self.HasSelection() ? TRUE : FALSE;
}

void EditableSetPosition(GtkEditable* editable, gint position) {
  EntryWidget& self = EntryOf(GTK_WIDGET(editable));
  const std::size_t at = ByteOfOffset(self, position);
  self.Select(at, at);
}

gint EditableGetPosition(GtkEditable* editable) {
  EntryWidget& self = EntryOf(GTK_WIDGET(editable));
  return static_cast<gint>(self.Text().CharOfByte(self.Cursor()));
}

// ---- Action signals: GtkEntry's, with its signatures, so that its bindings drive ours.

void OnMoveCursor(GtkWidget* widget, GtkMovementStep step, gint count, gboolean extend) {
  MoveCursor(EntryOf(widget), step, count, extend != FALSE);
}

void OnInsertAtCursor(GtkWidget* widget, const gchar* text) {
  InsertAtCursor(EntryOf(widget), text != nullptr ? text : "");
}

void OnDeleteFromCursor(GtkWidget* widget, GtkDeleteType type, gint count) {
  DeleteFromCursor(EntryOf(widget), type, count);
}

void OnBackspace(GtkWidget* widget) {
  Backspace(EntryOf(widget));
}

void OnCutClipboard(GtkWidget* widget) {
  CutSelection(EntryOf(widget));
}

void OnCopyClipboard(GtkWidget* widget) {
  CopySelection(EntryOf(widget));
}

void OnPasteClipboard(GtkWidget* widget) {
  Paste(widget, GDK_SELECTION_CLIPBOARD);
}

void OnToggleOverwrite(GtkWidget* widget) {
  EntryOf(widget).ToggleOverwrite();
}

void OnActivate(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (!EntryOf(widget).properties.activatesDefault || !GTK_IS_WINDOW(toplevel)) {
    return;
  }
  // As the toolkit's entry: not when this entry is the default, nor when it has the focus and
  // there is no default it could activate.
  GtkWindow* window = GTK_WINDOW(toplevel);
  GtkWidget* byDefault = gtk_window_get_default_widget(window);
  const bool focused = gtk_window_get_focus(window) == widget;
  if (widget != byDefault &&
      !(focused && (byDefault == nullptr || gtk_widget_get_sensitive(byDefault) == FALSE))) {
    gtk_window_activate_default(window);
  }
}

void InstallActionSignals(GType type, GtkWidgetClass* widgetClass) {
  // G_SIGNAL_ACTION is what allows key bindings and other code to emit these signals by name; the
  // handlers given below then run as the default action.
  constexpr auto kAction = static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION);
  // No marshallers given: GLib's generic one calls the handlers with these types.
  widgetClass->activate_signal = g_signal_new_class_handler(
      "activate", type, kAction, G_CALLBACK(OnActivate), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  g_signal_new_class_handler("move-cursor", type, kAction, G_CALLBACK(OnMoveCursor), nullptr,
                             nullptr, nullptr, G_TYPE_NONE, 3, GTK_TYPE_MOVEMENT_STEP, G_TYPE_INT,
                             G_TYPE_BOOLEAN);
  g_signal_new_class_handler("insert-at-cursor", type, kAction, G_CALLBACK(OnInsertAtCursor),
                             nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
  g_signal_new_class_handler("delete-from-cursor", type, kAction, G_CALLBACK(OnDeleteFromCursor),
                             nullptr, nullptr, nullptr, G_TYPE_NONE, 2, GTK_TYPE_DELETE_TYPE,
                             G_TYPE_INT);
  const std::array<std::pair<const char*, GCallback>, 5> plain{{
      {"backspace", G_CALLBACK(OnBackspace)},
      {"cut-clipboard", G_CALLBACK(OnCutClipboard)},
      {"copy-clipboard", G_CALLBACK(OnCopyClipboard)},
      {"paste-clipboard", G_CALLBACK(OnPasteClipboard)},
      {"toggle-overwrite", G_CALLBACK(OnToggleOverwrite)},
  }};
  for (const auto& [name, handler] : plain) {
    g_signal_new_class_handler(name, type, kAction, handler, nullptr, nullptr, nullptr, G_TYPE_NONE,
                               0);
  }
  // No default handler: it is for the program to connect to and add its own items to the menu it
  // is handed.
  g_signal_new("populate-popup", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE,
               1, GTK_TYPE_MENU);
  preeditChangedSignal = g_signal_new("preedit-changed", type, kAction, 0, nullptr, nullptr,
                                      nullptr, G_TYPE_NONE, 1, G_TYPE_STRING);
}

// GtkEntry's properties a single-line entry without password mode, icons or progress has.
enum Property : guint {
  // Counting starts at 1 because GObject reserves the property id 0.
  kPropEditable = 1,
  kPropActivatesDefault,
  kPropCursorPosition,
  kPropSelectionBound,
  kPropText,
  kPropTextLength,
  kPropScrollOffset,
  kPropOverwriteMode,
  kPropXalign,
  kPropHasFrame,
  kPropWidthChars,
  kPropMaxLength,
  kPropImModule,
};

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  GtkWidget* widget = GTK_WIDGET(object);
  EntryWidget& self = EntryOf(widget);
  EntryProperties& p = self.properties;
  switch (id) {
    case kPropEditable:
      self.SetEditable(g_value_get_boolean(value) != FALSE);
      break;
    case kPropActivatesDefault:
      p.activatesDefault = g_value_get_boolean(value) != FALSE;
      break;
    case kPropText: {
      const gchar* text = g_value_get_string(value);
      TextEntrySetText(widget, text != nullptr ? text : "");
      break;
    }
    case kPropOverwriteMode:
      if (self.Overwrite() != (g_value_get_boolean(value) != FALSE)) {
        self.ToggleOverwrite();
      }
      break;
    case kPropXalign:
      p.xalign = std::clamp(g_value_get_float(value), 0.0F, 1.0F);
      self.SetXalign(p.xalign);
      self.QueueRedraw();
      break;
    case kPropHasFrame:
      p.hasFrame = g_value_get_boolean(value) != FALSE;
      self.GeometryChanged();
      gtk_widget_queue_resize(widget);
      break;
    case kPropWidthChars:
      p.widthChars = g_value_get_int(value);
      gtk_widget_queue_resize(widget);
      break;
    case kPropMaxLength:
      p.maxLength = g_value_get_int(value);
      // A shorter cap cuts the text, as the toolkit's entry cuts it.
      if (p.maxLength > 0 && self.Text().Chars() > static_cast<std::size_t>(p.maxLength)) {
        self.DeleteText(self.Text().ByteOfChar(static_cast<std::size_t>(p.maxLength)),
                        self.Text().Bytes());
      }
      break;
    case kPropImModule: {
      const gchar* module = g_value_get_string(value);
      p.imModule = module != nullptr ? module : "";
      gtk_im_multicontext_set_context_id(GTK_IM_MULTICONTEXT(self.Im()), module);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  GtkWidget* widget = GTK_WIDGET(object);
  const EntryWidget& self = EntryOf(widget);
  const EntryProperties& p = self.properties;
  // Positions are kept as bytes inside and shown as characters outside: after "é", two bytes long,
  // the caret is at byte 2 and at position 1.
  const auto chars = [&](std::size_t byte) {
    return static_cast<gint>(self.Text().CharOfByte(byte));
  };
  switch (id) {
    case kPropEditable:
      g_value_set_boolean(value, self.Editable() ? TRUE : FALSE);
      break;
    case kPropActivatesDefault:
      g_value_set_boolean(value, p.activatesDefault ? TRUE : FALSE);
      break;
    case kPropCursorPosition:
      g_value_set_int(value, chars(self.Cursor()));
      break;
    case kPropSelectionBound:
      g_value_set_int(value, chars(self.Bound()));
      break;
    case kPropText:
      // A property hands out a copy; nothing cheaper can be asked of it. Without room for it,
      // none.
      try {
        // The exception is caught here because it must not travel up through GObject's C code,
        // which called this function.
        g_value_set_string(value, self.Text().Copy(0, self.Text().Bytes()).c_str());
      } catch (const std::bad_alloc&) {
        g_value_set_string(value, nullptr);
      }
      break;
    case kPropTextLength:
      g_value_set_uint(value, static_cast<guint>(self.Text().Chars()));
      break;
    case kPropScrollOffset:
      g_value_set_int(value, self.Scroll());
      break;
    case kPropOverwriteMode:
      g_value_set_boolean(value, self.Overwrite() ? TRUE : FALSE);
      break;
    case kPropXalign:
      g_value_set_float(value, p.xalign);
      break;
    case kPropHasFrame:
      g_value_set_boolean(value, p.hasFrame ? TRUE : FALSE);
      break;
    case kPropWidthChars:
      g_value_set_int(value, p.widthChars);
      break;
    case kPropMaxLength:
      g_value_set_int(value, p.maxLength);
      break;
    case kPropImModule:
      g_value_set_string(value, p.imModule.empty() ? nullptr : p.imModule.c_str());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void InstallProperties(GObjectClass* objectClass) {
  constexpr auto kReadWrite = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  constexpr auto kReadable = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  // Both functions have to be in place before the first property is installed, since GObject
  // refuses a readable or writable property whose class has no function for it.
  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  const auto install = [objectClass](Property id, GParamSpec* param) {
    g_object_class_install_property(objectClass, id, param);
  };
  install(kPropEditable, g_param_spec_boolean("editable", "Editable",
                                              "Whether the text can be changed", TRUE, kReadWrite));
  install(kPropActivatesDefault,
          g_param_spec_boolean("activates-default", "Activates default",
                               "Whether Enter activates the window's default widget", FALSE,
                               kReadWrite));
  install(kPropCursorPosition,
          g_param_spec_int("cursor-position", "Cursor Position",
                           "The current position of the insertion cursor in chars", 0, G_MAXINT, 0,
                           kReadable));
  install(kPropSelectionBound,
          g_param_spec_int("selection-bound", "Selection Bound",
                           "The position of the opposite end of the selection from the cursor in "
                           "chars",
                           0, G_MAXINT, 0, kReadable));
  install(kPropText,
          g_param_spec_string("text", "Text", "The contents of the entry", "", kReadWrite));
  install(kPropTextLength, g_param_spec_uint("text-length", "Text length",
                                             "Length of the text currently in the entry", 0,
                                             G_MAXUINT, 0, kReadable));
  install(kPropScrollOffset,
          g_param_spec_int("scroll-offset", "Scroll offset",
                           "Number of pixels of the entry scrolled off the screen to the left",
                           G_MININT, G_MAXINT, 0, kReadable));
  install(kPropOverwriteMode,
          g_param_spec_boolean("overwrite-mode", "Overwrite mode",
                               "Whether new text overwrites existing text", FALSE, kReadWrite));
  install(kPropXalign, g_param_spec_float("xalign", "X align",
                                          "The horizontal alignment, from 0 (left) to 1 (right). "
                                          "Reversed for RTL layouts.",
                                          0.0F, 1.0F, 0.0F, kReadWrite));
  install(kPropHasFrame,
          g_param_spec_boolean("has-frame", "Has Frame", "FALSE removes outside bevel from entry",
                               TRUE, kReadWrite));
  install(kPropWidthChars, g_param_spec_int("width-chars", "Width in chars",
                                            "Number of characters to leave space for in the entry",
                                            -1, G_MAXINT, -1, kReadWrite));
  install(kPropMaxLength, g_param_spec_int("max-length", "Maximum length",
                                           "Maximum number of characters for this entry. Zero if "
                                           "no maximum",
                                           0, G_MAXINT, 0, kReadWrite));
  install(kPropImModule,
          g_param_spec_string("im-module", "IM module", "Which IM module should be used", nullptr,
                              kReadWrite));
}

}  // namespace

// ---- Edits, and what the widget does about them

std::size_t EntryWidget::InsertText(std::size_t at, CheckedText text) {
  auto position = static_cast<gint>(Text().CharOfByte(at));
  // Handlers are given text ending in a NUL, as the toolkit's entry gives them: a short text is
  // copied to have one; a long one (a paste, a drop) comes from GTK's selection data, or from a
  // string, which end in one already.
  constexpr std::size_t kCopied = 4096;
  std::array<char, kCopied + 1> copy{};
  if (text.Bytes().size() <= kCopied) {
    text = text.CopiedTo(copy.data());
  }
  // A handler may insert text of its own inside this one's emission: each is told apart.
  const std::optional<CheckedText> outer = std::exchange(emitting, text);
  EmitInsertText(widget, text.Bytes().data(), static_cast<gint>(text.Bytes().size()), &position);
  emitting = outer;
  return Text().ByteOfChar(static_cast<std::size_t>(std::max(position, 0)));
}

void EntryWidget::DeleteText(std::size_t from, std::size_t to) {
  // -1 is the signal's own way to say the end, so kToEnd is never looked up as a byte position.
  const auto end = to == kToEnd ? -1 : static_cast<gint>(Text().CharOfByte(to));
  g_signal_emit(widget, deleteTextSignal, 0, static_cast<gint>(Text().CharOfByte(from)), end);
}

bool EntryWidget::ReplaceSelection(CheckedText text) {
  const EditCore::Change change(core);
  // Room first: a text too big for memory is refused with the selection still in place.
  if (!core.Prepare(text.Bytes().size())) {
    return false;
  }
  if (HasSelection()) {
    DeleteText(SelectionStart(), SelectionEnd());
  }
  const std::size_t end = InsertText(Cursor(), text);
  Select(end, end);
  return true;
}

void EntryWidget::DeleteSelection() {
  // The read-only test comes first because it rings the bell, so the user hears a refusal even
  // when nothing is selected.
  if (RefusedReadOnly() || !HasSelection()) {
    return;
  }
  const EditCore::Change change(core);
  DeleteText(SelectionStart(), SelectionEnd());
}

bool EntryWidget::RefusedReadOnly() {
  if (!editable_) {
    gtk_widget_error_bell(widget);
  }
  return !editable_;
}

void EntryWidget::ToggleOverwrite() {
  overwrite_ = !overwrite_;
  g_object_notify(G_OBJECT(widget), "overwrite-mode");
  // The whole entry is redrawn, because the block caret covers a character and the ordinary one is
  // a thin line.
  QueueRedraw();
}

void EntryWidget::UpdateViewWhenRealized() {
  // Not yet realized, the entry has no width to scroll in: its allocation, a draw or a query
  // lays it out.
  if (gtk_widget_get_realized(widget) != FALSE) {
    UpdateView();
  } else {
    view_.Invalidate();
  }
}

void EntryWidget::UpdateView() {
  // A new slice shows the preedit as the input method has it now, not as it last said: a module
  // whose daemon went away answers from a context of its own and says nothing of the change
  // (fcitx5's, killed while composing). The toolkit's entry asks too, each time it lays out.
  if (view_.WillLayOut()) {
    TakePreeditFromIm();
  }
  GeometryNow();
  const ViewChange change = view_.Update(gtk_widget_get_pango_context(widget));
  if (im_ != nullptr) {
    GdkRectangle caretLine = change.caretLine;
    gtk_im_context_set_cursor_location(im_.get(), &caretLine);
  }
  if (change.scrolled) {
    g_object_notify(G_OBJECT(widget), "scroll-offset");
  }
}

PangoLayout* EntryWidget::Layout() {
  if (!view_.Current()) {
    UpdateView();
  }
  return view_.Layout();
}

std::size_t EntryWidget::ByteAtX(int windowX) {
  Layout();
  return view_.ByteAtX(windowX);
}

void EntryWidget::SetXalign(float xalign) {
  view_.SetXalign(xalign);
  UpdateViewWhenRealized();
}

// Watchers hear of the caret and the bound as the toolkit's entry tells them: in characters,
// when they changed, the caret first.
void EntryWidget::NotifyPositions() {
  const auto cursor = static_cast<gint>(Text().CharOfByte(Cursor()));
  const auto bound = static_cast<gint>(Text().CharOfByte(Bound()));
  if (cursor != toldCursor_) {
    // Stored before the notification goes out, so that a handler which moves the caret again is
    // compared with the new value and nobody is told the same position twice.
    toldCursor_ = cursor;
    g_object_notify(G_OBJECT(widget), "cursor-position");
  }
  if (bound != toldBound_) {
    toldBound_ = bound;
    g_object_notify(G_OBJECT(widget), "selection-bound");
  }
}

// The text first, then the places it moved, in the toolkit entry's order.
void EntryWidget::NotifyText() {
  g_object_notify(G_OBJECT(widget), "text");
  g_object_notify(G_OBJECT(widget), "text-length");
  NotifyPositions();
}

// Nothing to prepare: the entry answers the single edits in TextInserted and TextDeleted and does
// the rest in ChangeEnded.
void EntryWidget::ChangeBegan() {}

void EntryWidget::Select(std::size_t bound, std::size_t cursor) {
  // Holds the notifications back until caret and bound are both in place, so a watcher of one
  // never reads a stale value of the other.
  g_object_freeze_notify(G_OBJECT(widget));
  core.Select(bound, cursor);
  g_object_thaw_notify(G_OBJECT(widget));
}

void EntryWidget::TextInserted(std::size_t at, std::size_t bytes) {
  view_.TextInserted(at, bytes);
  ++textEdits_;
  NotifyText();
}

void EntryWidget::TextDeleted(std::size_t from, std::size_t to) {
  view_.TextDeleted(from, to);
  ++textEdits_;
  NotifyText();
}

void EntryWidget::SelectionMoved() {
  NotifyPositions();
}

void EntryWidget::ChangeEnded(bool textChanged) {
  // A preedit is laid out at the caret, and asked for afresh when it is (BuildSlice).
  if (!view_.Preedit().empty()) {
    view_.Invalidate();
  }
  // The caret inside the slice? Otherwise lay out around it; then scroll it into view.
  UpdateViewWhenRealized();
  const std::pair<std::size_t, std::size_t> selection =
      HasSelection() ? std::pair{SelectionStart(), SelectionEnd()}
                     : std::pair<std::size_t, std::size_t>{0, 0};
  if (selection != toldSelection_) {
    toldSelection_ = selection;
    UpdatePrimary(*this);
  }
  RestartBlink();
  QueueRedraw();
  if (textChanged) {
    g_signal_emit_by_name(widget, "changed");
  }
}

// ---- The entry's interface

GType TextEntryType() {
  return numora_text_entry_get_type();
}

GtkWidget* NewTextEntry() {
  return GTK_WIDGET(g_object_new(TextEntryType(), nullptr));
}

bool IsTextEntry(GtkWidget* widget) {
  // Also false for a null widget, which the GObject macro accepts.
  return G_TYPE_CHECK_INSTANCE_TYPE(widget, TextEntryType()) != FALSE;
}

TextPieces TextEntryText(GtkWidget* entry) {
  const GapBuffer& text = EntryOf(entry).Text();
  return text.Pieces(0, text.Bytes());
}

const GapBuffer& TextEntryBuffer(GtkWidget* entry) {
  return EntryOf(entry).Text();
}

bool TextEntrySetText(GtkWidget* entry, std::string_view text) {
  EntryWidget& self = EntryOf(entry);
  const std::optional<CheckedText> checked = CheckedText::Of(text);
  if (!checked) {
    return false;
  }
  if (self.Text().Pieces(0, self.Text().Bytes()) == text) {
    return true;
  }
  // As the toolkit's entry sets it: all of it deleted, the new text inserted at the start, where
  // the caret stays.
  const EditCore::Change change(self.core);
  self.DeleteText(0, EntryWidget::kToEnd);
  self.InsertText(0, *checked);
  return true;
}

void TextEntrySetEditable(GtkWidget* entry, bool editable) {
  // Through the property, so that its watchers hear of it.
  g_object_set(entry, "editable", editable ? TRUE : FALSE, nullptr);
}

bool TextEntryEditable(GtkWidget* entry) {
  return EntryOf(entry).Editable();
}

std::size_t TextEntryCursor(GtkWidget* entry) {
  return EntryOf(entry).Cursor();
}

std::size_t TextEntrySelectionBound(GtkWidget* entry) {
  return EntryOf(entry).Bound();
}

void TextEntrySelect(GtkWidget* entry, std::size_t bound, std::size_t cursor) {
  EntryOf(entry).Select(bound, cursor);
}

bool TextEntryInsert(GtkWidget* entry, std::size_t at, std::string_view text) {
  EntryWidget& self = EntryOf(entry);
  const std::optional<CheckedText> checked = CheckedText::Of(text);
  if (!self.Editable() || !checked || at > self.Text().Bytes() ||
      (at < self.Text().Bytes() && !IsLeadByte(self.Text().At(at)))) {
    return false;
  }
  const EditCore::Change change(self.core);
  const std::size_t end = self.InsertText(at, *checked);
  self.Select(end, end);
  return true;
}

void TextEntryDelete(GtkWidget* entry, std::size_t from, std::size_t to) {
  EntryWidget& self = EntryOf(entry);
  if (!self.Editable()) {
    return;
  }
  // An end past the text means its end, so kToEnd works here too. An empty or reversed range does
  // nothing and starts no change.
  to = std::min(to, self.Text().Bytes());
  if (from < to) {
    const EditCore::Change change(self.core);
    self.DeleteText(from, to);
  }
}

void TextEntryCopy(GtkWidget* entry) {
  CopySelection(EntryOf(entry));
}

void TextEntryCut(GtkWidget* entry) {
  CutSelection(EntryOf(entry));
}

void TextEntryPaste(GtkWidget* entry) {
  Paste(entry, GDK_SELECTION_CLIPBOARD);
}

bool TextEntryCharacterBox(GtkWidget* entry, std::size_t byte, GdkRectangle& box) {
  return EntryOf(entry).View().CharacterBox(byte, box);
}

GtkIMContext* TextEntryInputMethod(GtkWidget* entry) {
  return EntryOf(entry).Im();
}

const TextEntryView& TextEntryViewOf(GtkWidget* entry) {
  return EntryOf(entry).View();
}

std::pair<std::size_t, std::size_t> TextEntryLaidOut(GtkWidget* entry) {
  const TextEntryView& view = EntryOf(entry).View();
  return {view.SliceFrom(), view.SliceTo()};
}

int TextEntryCaretX(GtkWidget* entry) {
  const EntryWidget& self = EntryOf(entry);
  return self.View().Layout() != nullptr ? self.CaretWindowX(self.Cursor()) : 0;
}

bool TextEntryCaretShown(GtkWidget* entry) {
  return EntryOf(entry).CaretShown();
}

bool TextEntryCaretBlinking(GtkWidget* entry) {
  return EntryOf(entry).Blinking();
}

}  // namespace numora::forms

extern "C" {

static void numora_text_entry_init(NumoraTextEntry* self) {
  using namespace numora::forms;  // NOLINT: the handlers above
  GtkWidget* widget = GTK_WIDGET(self);
  // First of all, since the calls below, and any handler they set off, reach the entry through
  // this state.
  self->state = new EntryWidget(widget);
  gtk_widget_set_can_focus(widget, TRUE);
  EntryWidget& state = *self->state;
  // The handlers get the state and not the widget as their data, so these four connections must
  // not be used once Finalize has deleted it. The input method is the source of typed text, the
  // preedit and requests about the text near the caret.
  g_signal_connect(state.Im(), "commit", G_CALLBACK(OnCommit), &state);
  g_signal_connect(state.Im(), "preedit-changed", G_CALLBACK(OnPreeditChanged), &state);
  g_signal_connect(state.Im(), "retrieve-surrounding", G_CALLBACK(OnRetrieveSurrounding), &state);
  g_signal_connect(state.Im(), "delete-surrounding", G_CALLBACK(OnDeleteSurrounding), &state);
  MakeDropTarget(widget);
  // The state holds it from here on, and Dispose destroys it and gives the reference back.
  state.SetBindingStandIn(NewBindingStandIn(widget));
}

static void numora_text_entry_class_init(NumoraTextEntryClass* klass) {
  using namespace numora::forms;  // NOLINT: the handlers above
  // The toolkit entry's style properties (its inner border) are read for ours: its class must be
  // there for the style to know them.
  g_type_class_ref(GTK_TYPE_ENTRY);
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  objectClass->finalize = Finalize;
  objectClass->dispose = Dispose;
  // The type macro has already stored the parent class by now, so the handlers that pass a call on
  // through numora_text_entry_parent_class can do so from the first instance.
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
  widgetClass->realize = Realize;
  widgetClass->unrealize = Unrealize;
  widgetClass->size_request = SizeRequest;
  widgetClass->size_allocate = SizeAllocate;
  widgetClass->expose_event = Draw;
  widgetClass->button_press_event = ButtonPress;
  widgetClass->button_release_event = ButtonRelease;
  widgetClass->motion_notify_event = MotionNotify;
  widgetClass->key_press_event = KeyPress;
  widgetClass->key_release_event = KeyRelease;
  widgetClass->focus_in_event = FocusIn;
  widgetClass->focus_out_event = FocusOut;
  widgetClass->grab_focus = GrabFocus;
  widgetClass->style_set = StyleSet;
  widgetClass->state_changed = StateChanged;
  widgetClass->direction_changed = DirectionChanged;
  widgetClass->popup_menu = PopupMenuSignal;
  InstallDragAndDrop(widgetClass);
  widgetClass->get_accessible = GetAccessible;
  // Comes after the type's own slots are filled, and itself sets the get and set functions that
  // the properties need.
  InstallProperties(objectClass);
  InstallActionSignals(G_OBJECT_CLASS_TYPE(klass), widgetClass);
}

static void numora_text_entry_editable_init(GtkEditableClass* iface) {
  using namespace numora::forms;  // NOLINT: the handlers above
  // The do_ slots are what gtk_editable_insert_text and gtk_editable_delete_text call, and they
  // emit the signals. The two slots after them are those signals' default handlers, which make the
  // change. Swapping them would bypass the handlers, or emit without end.
  iface->do_insert_text = EditableInsert;
  iface->do_delete_text = EditableDelete;
  iface->insert_text = RealInsertText;
  iface->delete_text = RealDeleteText;
  // The signals belong to GtkEditable, which registers them before its implementers are set up, so
  // the ids can be looked up here once and used for every emission.
  insertTextSignal = g_signal_lookup("insert-text", GTK_TYPE_EDITABLE);
  deleteTextSignal = g_signal_lookup("delete-text", GTK_TYPE_EDITABLE);
  iface->get_chars = EditableChars;
  iface->set_selection_bounds = EditableSelect;
  iface->get_selection_bounds = EditableSelection;
  iface->set_position = EditableSetPosition;
  iface->get_position = EditableGetPosition;
}

}  // extern "C"
