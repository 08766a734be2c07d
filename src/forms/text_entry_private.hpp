// The entry's layers, and what each asks of the one below it.
//
//   the screen reader's object   text_entry_accessible.cpp
//     listens to the widget's GtkEditable signals and notifications (insert-text, delete-text,
//     notify::cursor-position, notify::selection-bound); reads through text_entry_accessible.hpp,
//     the view as it is (const: a read lays out and scrolls nothing)
//          |  signals, notifications          ^  reads
//   the widget                   EntryWidget, below: text_entry.cpp (the class, its properties
//     and signals, keys, mouse, focus, the input method, the blink), _draw, _layout (looks and
//     geometry), _actions (moves and deletes), _bindings (the stand-in for GtkEntry's key
//     bindings), _selections (clipboard, PRIMARY, drag and drop), _menu
//     edits through GtkEditable's insert-text and delete-text, whose class handlers edit the core;
//     hears the core as its EditListener and brings the view, the blink, the drawing, PRIMARY and
//     its own signals up to date; tells the input method and "scroll-offset" what the view changed
//          |  edits, selects; hands the view  ^  EditListener: inserted, deleted, moved, changed
//          |  context, geometry, metrics,     ^  the view's Update: scrolled, the caret's line
//          |  preedit, xalign, direction
//   the view                     TextEntryView (text_entry_view.hpp): the slice laid out round
//     the caret, the preedit in it, the scroll, the geometry and direction kept for a change
//          |  reads the text and caret; hands down the slice's log attributes
//   the editing core             EditCore (text_entry_core.hpp): the gap buffer, caret and
//     bound, changes, boundaries; no widget, no GTK (it sees Pango's and GLib's headers only)
//
// Each layer's state is its own: the core's behind EditCore's methods, the view's behind
// TextEntryView's, the widget's in EntryWidget, the accessible's in its instance.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "forms/gobject_ptr.hpp"
#include "forms/text_entry.hpp"
#include "forms/text_entry_core.hpp"
#include "forms/text_entry_view.hpp"

namespace numora::forms {

// What the pointer's press selects by as it moves.
enum class SelectBy { kCharacters, kWords, kAll };

// What a drag out of the entry carries, from its start: a DELETE (a move) takes away that text
// only, and only while the text is as it was, however late the peer asks and whatever the user
// selected since.
struct DraggedText {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t textEdits = 0;  // EntryWidget::TextEdits() when it began
};

// GtkEntry's properties that ours keeps (text_entry.cpp installs them).
struct EntryProperties {
  bool activatesDefault = false;  // Enter activates the window's default widget
  bool hasFrame = true;
  float xalign = 0;      // where a text narrower than the view stands: 0 its start, 1 its end
  int widthChars = -1;   // the width asked for, in characters; -1 the toolkit entry's default
  int maxLength = 0;     // in characters; 0 no cap
  std::string imModule;  // the input method asked for; empty: the desktop's choice
};

// The widget's state and its parts. It hears the core through EditListener and reacts; every
// edit it makes goes through InsertText and DeleteText, so GtkEditable's handlers see it.
class EntryWidget final : public EditListener {
 public:
  explicit EntryWidget(GtkWidget* widget);
  EntryWidget(const EntryWidget&) = delete;
  EntryWidget& operator=(const EntryWidget&) = delete;
  EntryWidget(EntryWidget&&) = delete;
  EntryWidget& operator=(EntryWidget&&) = delete;
  ~EntryWidget();

  GtkWidget* const widget;
  EditCore core;

  // The text, read where it lies.
  [[nodiscard]] const GapBuffer& Text() const { return core.Text(); }
  [[nodiscard]] std::size_t Cursor() const { return core.Cursor(); }
  [[nodiscard]] std::size_t Bound() const { return core.Bound(); }
  [[nodiscard]] bool HasSelection() const { return core.HasSelection(); }
  [[nodiscard]] std::size_t SelectionStart() const { return core.SelectionStart(); }
  [[nodiscard]] std::size_t SelectionEnd() const { return core.SelectionEnd(); }

  // ---- Edits, as GtkEntry makes them (text_entry.cpp)

  // Through "insert-text": its handlers may change the text, the place or stop it. Returns
  // where the caret belongs after it, as the handlers left the position (a byte offset).
  std::size_t InsertText(std::size_t at, CheckedText text);
  // Through "delete-text", for [from, to) (character boundaries; kToEnd: to the end, told to
  // the handlers as -1, as the toolkit's entry tells them).
  static constexpr std::size_t kToEnd = std::string_view::npos;
  void DeleteText(std::size_t from, std::size_t to);
  // Its notifications (the caret's, the bound's) go out together, as the toolkit's entry sends
  // them.
  void Select(std::size_t bound, std::size_t cursor);
  void SelectAll() { Select(0, Text().Bytes()); }
  // Deletes the selection (nothing without one) and inserts the text in its place, the caret
  // after it; false, with nothing changed, for a text memory cannot hold.
  bool ReplaceSelection(CheckedText text);
  // The text InsertText emits now: the class handler takes it unchecked when the handlers hand
  // these very bytes on, and checks anything else (a handler's own text).
  std::optional<CheckedText> emitting;
  void DeleteSelection();
  [[nodiscard]] bool Editable() const { return editable_; }
  // True, after the error bell, when the entry is read-only. Read-only holds on every way in from
  // the user, each asking before it edits: what a key or a click deletes, cuts or pastes (and
  // the menu's Delete) asks this, ringing the bell as the toolkit's entry rings it; typing (the
  // key handler rings), the input method, drops, insert-at-cursor and the reader's calls ask
  // Editable() and are refused without it, as the toolkit's are. GtkEditable's calls from code
  // are not refused, as the toolkit's entry refuses none.
  bool RefusedReadOnly();
  void SetEditable(bool editable);
  [[nodiscard]] bool Overwrite() const { return overwrite_; }
  void ToggleOverwrite();

  // ---- The view (text_entry_view.hpp): the widget hands it what the toolkit knows and tells
  // others what it says changed (text_entry.cpp)

  [[nodiscard]] const TextEntryView& View() const { return view_; }
  // Lays out again if the caret left the slice, then scrolls it into view; tells the input method
  // where the caret went and watchers of "scroll-offset" that it scrolled.
  void UpdateView();
  // The same once realized; until then the slice waits for its first use (Layout()), so that
  // an entry built hidden lays out nothing and loads no fonts.
  void UpdateViewWhenRealized();
  // The slice, laid out first if it is not: for what the user does (keys, clicks, drawing), never
  // for what is only read (the accessible, the tests' probes), which reads View() as it is.
  PangoLayout* Layout();
  // The frame and the text area, as the allocation, the look and the frame make them now.
  const Geometry& GeometryNow();
  // A new size, look or frame: the geometry is measured again when next asked for.
  void GeometryChanged() { view_.ForgetGeometry(); }
  void RequestSize(GtkRequisition* requisition);
  void StyleChanged();
  void DirectionChanged();
  // The widget's direction, the line's for a text with no strong character.
  void TakeDirection();
  void SetXalign(float xalign);
  [[nodiscard]] PangoDirection BaseDirection() const { return view_.BaseDirection(); }
  [[nodiscard]] int LayoutIndex(std::size_t byte) const { return view_.LayoutIndex(byte); }
  [[nodiscard]] std::size_t ByteOfLayoutIndex(int index) const {
    return view_.ByteOfLayoutIndex(index);
  }
  [[nodiscard]] int CaretLayoutIndex(std::size_t byte) const {
    return view_.CaretLayoutIndex(byte);
  }
  [[nodiscard]] int CursorLayoutX(std::size_t byte, bool weak = false) const {
    return view_.CursorLayoutX(byte, weak);
  }
  [[nodiscard]] int CaretWindowX(std::size_t byte, bool weak = false) const {
    return view_.CaretWindowX(byte, weak);
  }
  [[nodiscard]] int TextTopY() const { return view_.TextTopY(); }
  std::size_t ByteAtX(int windowX);
  [[nodiscard]] int Scroll() const { return view_.Scroll(); }
  [[nodiscard]] std::size_t SliceFrom() const { return view_.SliceFrom(); }
  [[nodiscard]] std::size_t SliceTo() const { return view_.SliceTo(); }

  // ---- Looks (text_entry_layout.cpp): the style the theme gives a toolkit entry at this place,
  // found when realized; the widget's own style until then.
  [[nodiscard]] GtkStyle* Look() const;
  void FindLook();
  void ForgetLook();
  // The frame's width and height on each side: the look's, or none without a frame.
  [[nodiscard]] int FrameX() const;
  [[nodiscard]] int FrameY() const;

  // ---- Redrawing, the caret's blink and the input method (text_entry.cpp)

  void QueueRedraw();
  void QueueCaretRedraw();
  void RestartBlink();
  void StopBlink();
  [[nodiscard]] bool CaretShown() const { return caretOn_; }
  [[nodiscard]] bool Blinking() const { return blinkTimer_ != 0; }
  [[nodiscard]] GtkIMContext* Im() const { return im_.get(); }
  // The input method's text not yet committed, drawn at the caret; `cursor` in its characters.
  void SetPreedit(std::string_view utf8, PangoAttrList* attrs, int cursor);
  // A key went to the input method: the next edit from elsewhere resets it first (dropping its
  // preedit), as the toolkit's entry does.
  void ImTookKey() { needImReset_ = true; }
  void ResetIm();
  // The GtkEntry asked what the bindings written for GtkEntry say (text_entry_bindings.cpp).
  [[nodiscard]] GtkWidget* BindingStandIn() const { return standIn_; }
  void SetBindingStandIn(GtkWidget* standIn) { standIn_ = standIn; }
  EntryProperties properties;

  // ---- Where a drop would land, drawn as a second caret (text_entry_selections.cpp sets it)

  void ShowDropCaret(std::size_t at);
  void HideDropCaret();
  [[nodiscard]] bool DropCaretShown() const { return dropShown_; }
  [[nodiscard]] std::size_t DropAt() const { return dropAt_; }
  // The text a drag out of the entry carries, while one is under way.
  std::optional<DraggedText> dragged;
  // Counts the edits of the text: a drag's DELETE takes its text only while this is as it was.
  [[nodiscard]] std::size_t TextEdits() const { return textEdits_; }

  // ---- The context menu shown now, if any (text_entry_menu.cpp): one at a time.
  GtkWidget* menu = nullptr;

  // ---- The mouse: only the widget's event handlers use these.
  struct Pointer {
    bool selecting = false;  // button 1 held, the selection follows the pointer
    SelectBy by = SelectBy::kCharacters;
    std::size_t origin = 0;     // where the selection began (a word's start for words)
    std::size_t originEnd = 0;  // the end of the word a double click began on
    guint autoscrollTimer = 0;  // while the pointer is past an edge
    int x = 0;                  // the pointer's last x, for the autoscroll
    bool mayDrag = false;       // pressed inside the selection: a drag, or a click on release
    int pressX = 0;             // where that press was, for the drag threshold
    int pressY = 0;
    bool inClick = false;  // focus comes from a click: the text is not selected for it
  };
  Pointer pointer;
  void StopAutoscroll();

  // The screen reader's object, made the first time one is asked for; the widget holds it.
  AtkObject* accessible = nullptr;

 private:
  // ---- EditListener (text_entry.cpp)
  void ChangeBegan() override;
  void TextInserted(std::size_t at, std::size_t bytes) override;
  void TextDeleted(std::size_t from, std::size_t to) override;
  void SelectionMoved() override;
  void ChangeEnded(bool textChanged) override;
  void NotifyPositions();
  void NotifyText();

  // The preedit the input method has now, taken without a redraw: for laying out.
  void TakePreeditFromIm();
  [[nodiscard]] Geometry MeasureGeometry() const;
  static gboolean OnBlink(gpointer data);

  bool editable_ = true;
  bool overwrite_ = false;  // Insert toggles it: typing replaces the cluster after the caret
  // What watchers were last told: the caret and the bound in characters, the length, and the
  // selection PRIMARY was last claimed for (empty as {0, 0}).
  gint toldCursor_ = 0;
  gint toldBound_ = 0;
  std::size_t toldChars_ = 0;
  std::pair<std::size_t, std::size_t> toldSelection_{0, 0};

  TextEntryView view_;
  std::size_t textEdits_ = 0;

  // The look: a style attached to the window while realized (lookAttached_), or not yet.
  GtkStyle* look_ = nullptr;
  bool lookAttached_ = false;

  bool caretOn_ = true;  // the blink's phase
  guint blinkTimer_ = 0;
  guint blinkSpent_ = 0;  // ms blinked since the last action, against gtk-cursor-blink-timeout

  GObjectPtr<GtkIMContext> im_;
  bool needImReset_ = false;
  GtkWidget* standIn_ = nullptr;  // owned by the widget: made at init, destroyed at dispose

  std::size_t dropAt_ = 0;
  bool dropShown_ = false;
};

// The widget's state behind a widget of our type.
EntryWidget& EntryOf(GtkWidget* widget);

// The focus line's width when it is drawn round the frame; 0 when themes draw focus inside.
int OuterFocusWidth(GtkWidget* widget);

// ---- Drawing (text_entry_draw.cpp)

gboolean Draw(GtkWidget* widget, GdkEventExpose* event);
void SetBackground(GtkWidget* widget);

// ---- The stand-in for GtkEntry's key bindings (text_entry_bindings.cpp)

GtkWidget* NewBindingStandIn(GtkWidget* entry);
// What the bindings say of a key: ours first, then those written for GtkEntry.
bool ActivateBindings(GtkWidget* widget, GdkEventKey* event);

// ---- Moves and deletes, as the keys and the action signals reach them (text_entry_actions.cpp)

// Each does what the toolkit entry's action signal of that name does.
void MoveCursor(EntryWidget& self, GtkMovementStep step, int count, bool extend);
void DeleteFromCursor(EntryWidget& self, GtkDeleteType type, int count);
void Backspace(EntryWidget& self);
void InsertAtCursor(EntryWidget& self, std::string_view utf8);
// Typed or committed text: over the selection, or over the next cluster in overwrite mode.
void EnterText(EntryWidget& self, std::string_view utf8);
// The whole text selected with the caret at its start (the menu's Select All, a triple click).
void SelectLine(EntryWidget& self);

// ---- Selections (text_entry_selections.cpp)

// A list of every text target, as the toolkit builds it; the caller unrefs it.
GtkTargetList* TextTargets();
// The text selection data carries, read by the one path every paste and drop takes: none when
// it carries no text (missing, of another type, not UTF-8, too big to convert).
std::optional<CheckedText> ReadSelectionText(GtkSelectionData* data, std::string& converted);
// Pastes at the caret, or at `place` if given and outside the selection.
void Paste(GtkWidget* widget, GdkAtom selection, bool atPlace = false, std::size_t place = 0);
void CopySelection(EntryWidget& self);
void CutSelection(EntryWidget& self);
// PRIMARY follows the selection: claimed while there is one, let go once it is empty, so that a
// reader (a clipboard manager recording PRIMARY) finds no owner rather than an empty text.
void UpdatePrimary(EntryWidget& self);
void ReleasePrimary(GtkWidget* widget);
void StartDrag(GtkWidget* widget, GdkEvent* event);
void InstallDragAndDrop(GtkWidgetClass* widgetClass);
void MakeDropTarget(GtkWidget* widget);

// ---- The context menu (text_entry_menu.cpp)

// Asks the clipboard what it holds, then shows the menu: at the pointer for a button, at the
// caret for the keyboard (button 0).
void RequestMenu(GtkWidget* widget, guint button, guint32 time);
void DestroyMenu(EntryWidget& self);

}  // namespace numora::forms
