// The entry's parts and what they ask of each other. The widget (text_entry.cpp: the class, keys,
// mouse, drawing, GtkEditable) sits on top; below it the editing core (text_entry_edit.cpp), the
// layout slice and scroll (text_entry_layout.cpp), the selections, clipboard and drag and drop
// (text_entry_selections.cpp), the context menu (text_entry_menu.cpp) and the screen reader's
// object (text_entry_accessible.cpp). The state lives in TextEntryImpl; each part reads and
// changes what another part owns through that part's methods.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/gap_buffer.hpp"
#include "forms/gobject_ptr.hpp"
#include "forms/text_entry.hpp"

namespace numora::forms {

// Characters laid out on each side of the caret; an input method sees as many round it.
constexpr std::size_t kSliceChars = 256;

struct Geometry {
  int frameY = 0;        // the frame's top inside the allocation (it keeps its requested height)
  int frameHeight = 0;   // the frame's height
  GdkRectangle inner{};  // inside the frame
  GdkRectangle text{};   // inside the inner border: where text is drawn
};

// ---- The screen reader's object (text_entry_accessible.cpp)

enum class AccessibleNotice { kInserted, kDeleted, kCaretMoved, kSelectionChanged };

AtkObject* NewTextEntryAccessible(GtkWidget* entry);
// kInserted and kDeleted: `chars` characters from character `at` (told before a deletion, so
// the text is still there to read); kCaretMoved: the caret is at character `at`.
void TextEntryAccessibleNotify(GtkWidget* entry, AccessibleNotice what, std::size_t at = 0,
                               std::size_t chars = 0);

// ---- The entry's state

class TextEntryImpl {
 public:
  explicit TextEntryImpl(GtkWidget* widget);
  TextEntryImpl(const TextEntryImpl&) = delete;
  TextEntryImpl& operator=(const TextEntryImpl&) = delete;
  TextEntryImpl(TextEntryImpl&&) = delete;
  TextEntryImpl& operator=(TextEntryImpl&&) = delete;
  ~TextEntryImpl();

  GtkWidget* const widget;
  // The text. Read it freely; change it only through Insert and Erase, which keep the caret,
  // the view and the readers in step.
  GapBuffer text;

  // ---- Editing (text_entry_edit.cpp)

  // One user action is one change: edits inside it only mark the text changed; the last one to
  // end brings the view, the readers, PRIMARY and "changed" up to date.
  class Change {
   public:
    explicit Change(TextEntryImpl& self) : self_(self) { ++self_.changeDepth_; }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    Change(Change&&) = delete;
    Change& operator=(Change&&) = delete;
    ~Change() { self_.EndChange(); }

   private:
    TextEntryImpl& self_;
  };

  [[nodiscard]] std::size_t Cursor() const { return cursor_; }
  [[nodiscard]] std::size_t Bound() const { return bound_; }
  [[nodiscard]] bool HasSelection() const { return cursor_ != bound_; }
  [[nodiscard]] std::size_t SelectionStart() const { return std::min(cursor_, bound_); }
  [[nodiscard]] std::size_t SelectionEnd() const { return std::max(cursor_, bound_); }
  [[nodiscard]] bool Editable() const { return editable_; }
  [[nodiscard]] bool Overwrite() const { return overwrite_; }
  void ToggleOverwrite();
  // True, after the error bell, when the entry is read-only: every way in asks this first.
  bool RefusedReadOnly();

  bool Insert(std::size_t at, std::string_view utf8);
  void Erase(std::size_t from, std::size_t to);
  bool ReplaceSelection(std::string_view utf8);
  void Select(std::size_t newBound, std::size_t newCursor);
  void SelectAll() { Select(0, text.Bytes()); }
  void DeleteSelection();

  // ---- Boundaries, found with Pango's log attributes on a little text around the place
  // (text_entry_layout.cpp).
  // kWordEdge: a word's start or its end, whichever comes first.
  enum class Unit { kCluster, kWordStart, kWordEnd, kWordEdge };
  [[nodiscard]] std::size_t Forward(std::size_t from, Unit unit) const;
  [[nodiscard]] std::size_t Backward(std::size_t from, Unit unit) const;
  [[nodiscard]] bool BackspaceDeletesCharacter(std::size_t at) const;
  [[nodiscard]] std::size_t SnapToBreak(std::size_t at, int direction) const;
  [[nodiscard]] PangoDirection BaseDirection() const;

  // ---- The slice and the view (text_entry_layout.cpp)

  void Invalidate() { sliceValid_ = false; }
  // Lays out again if the caret left the slice, then scrolls it into view.
  void UpdateView();
  PangoLayout* Layout();
  [[nodiscard]] Geometry GeometryNow() const;
  void RequestSize(GtkRequisition* requisition);
  void StyleChanged();
  [[nodiscard]] int LayoutIndex(std::size_t byte) const;
  [[nodiscard]] std::size_t ByteOfLayoutIndex(int index) const;
  // Where the caret for `byte` is in the layout: after the preedit's cursor at the caret.
  [[nodiscard]] int CaretLayoutIndex(std::size_t byte) const;
  // Where the caret for `byte` stands: the strong caret, or the weak one of a split caret.
  [[nodiscard]] int CursorLayoutX(std::size_t byte, bool weak = false) const;
  // The same in the entry's window.
  [[nodiscard]] int CaretWindowX(std::size_t byte, bool weak = false) const;
  // The y of the layout's top in the entry's window.
  int TextTopY();
  std::size_t ByteAtX(int windowX);
  [[nodiscard]] int Scroll() const { return scroll_; }
  [[nodiscard]] std::size_t SliceFrom() const { return sliceFrom_; }
  [[nodiscard]] std::size_t SliceTo() const { return sliceTo_; }

  // ---- Redrawing, the caret's blink and the input method (text_entry.cpp)

  void QueueRedraw();
  void QueueCaretRedraw();
  void RestartBlink();
  void StopBlink();
  [[nodiscard]] bool CaretShown() const { return caretOn_; }
  [[nodiscard]] GtkIMContext* Im() const { return im_.get(); }
  // The input method's text not yet committed, drawn at the caret; `cursor` in its characters.
  void SetPreedit(std::string_view utf8, PangoAttrList* attrs, int cursor);
  [[nodiscard]] const std::string& Preedit() const { return preedit_; }
  void UpdateImLocation();
  void SetEditable(bool editable);
  // A key went to the input method: the next edit from elsewhere resets it first (dropping its
  // preedit), as the toolkit's entry does.
  void ImTookKey() { needImReset_ = true; }
  void ResetIm();
  // The GtkEntry asked what the bindings written for GtkEntry say (see ActivateBindings).
  [[nodiscard]] GtkWidget* BindingStandIn() const { return standIn_; }
  void SetBindingStandIn(GtkWidget* standIn) { standIn_ = standIn; }
  // Enter activates the window's default widget (GtkEntry's "activates-default").
  bool activatesDefault = false;

  // ---- Where a drop would land, drawn as a second caret (text_entry_selections.cpp sets it)

  void ShowDropCaret(std::size_t at);
  void HideDropCaret();
  [[nodiscard]] bool DropCaretShown() const { return dropShown_; }
  [[nodiscard]] std::size_t DropAt() const { return dropAt_; }

  // ---- The mouse: only the widget's event handlers use these.
  struct Pointer {
    bool selecting = false;     // button 1 held, the selection follows the pointer
    int unit = 1;               // what the press selects by: 1 characters, 2 words, 3 all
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

 private:
  void EndChange();
  void BuildSlice(std::size_t chars);
  std::vector<PangoLogAttr> LogAttrs(std::size_t from, std::size_t to, std::string& bytes) const;
  [[nodiscard]] int LeadingEdge(std::size_t byte) const;
  static gboolean OnBlink(gpointer data);

  std::size_t cursor_ = 0;  // byte offsets, at character boundaries
  std::size_t bound_ = 0;   // the selection's other end; equal to cursor_ when none
  bool editable_ = true;
  bool overwrite_ = false;  // Insert toggles it: typing replaces the cluster after the caret
  int changeDepth_ = 0;     // Changes open
  bool changed_ = false;    // the text changed inside them: "changed" is due at the end
  // The selection readers and PRIMARY were last told of; empty as {0, 0}.
  std::pair<std::size_t, std::size_t> toldSelection_{0, 0};

  // The slice [sliceFrom_, sliceTo_) of the text laid out in layout_, the preedit inside it.
  bool sliceValid_ = false;
  GObjectPtr<PangoLayout> layout_;
  mutable GObjectPtr<PangoLayout> attrsLayout_;  // for boundaries only; never drawn
  std::size_t sliceFrom_ = 0;
  std::size_t sliceTo_ = 0;
  int scroll_ = 0;  // the layout x at the text area's left edge
  int ascent_ = 0;  // the font's, in Pango units: the line is centred on them
  int descent_ = 0;
  // The view, as a place in the text that outlives the slice: the character at the left edge
  // and how far (Pango units) the edge is into it.
  std::size_t leftByte_ = 0;
  int leftOffset_ = 0;
  bool viewKnown_ = false;

  bool caretOn_ = true;  // the blink's phase
  guint blinkTimer_ = 0;
  guint blinkSpent_ = 0;  // ms blinked since the last action, against gtk-cursor-blink-timeout

  GObjectPtr<GtkIMContext> im_;
  std::string preedit_;
  PangoAttrList* preeditAttrs_ = nullptr;
  int preeditCursor_ = 0;  // in characters of preedit_, clamped to it
  bool needImReset_ = false;
  GtkWidget* standIn_ = nullptr;  // owned by the widget: made at init, destroyed at dispose

  std::size_t dropAt_ = 0;
  bool dropShown_ = false;
};

// The entry behind a widget of our type.
TextEntryImpl& EntryOf(GtkWidget* widget);

// ---- Looks (text_entry_layout.cpp)

// The style the theme gives a toolkit entry at this place, found when realized; the widget's own
// style until then.
GtkStyle* Look(GtkWidget* widget);
void FindLook(GtkWidget* widget);
void ForgetLook(GtkWidget* widget);
// The focus line's width when it is drawn round the frame; 0 when themes draw focus inside.
int OuterFocusWidth(GtkWidget* widget);

// ---- Editing moves and deletes, as the keys and the action signals reach them
// (text_entry_edit.cpp)

// Each does what the toolkit entry's action signal of that name does.
void MoveCursor(TextEntryImpl& self, GtkMovementStep step, int count, bool extend);
void DeleteFromCursor(TextEntryImpl& self, GtkDeleteType type, int count);
void Backspace(TextEntryImpl& self);
void InsertAtCursor(TextEntryImpl& self, std::string_view utf8);
// Typed or committed text: over the selection, or over the next cluster in overwrite mode.
void EnterText(TextEntryImpl& self, std::string_view utf8);
// The whole text selected with the caret at its start (the menu's Select All, a triple click).
void SelectLine(TextEntryImpl& self);

// ---- Selections (text_entry_selections.cpp)

// A list of every text target, as the toolkit builds it; the caller unrefs it.
GtkTargetList* TextTargets();
// The text selection data carries, read by the one path every paste and drop takes: false when
// it carries no text (missing, of another type, not UTF-8, too big to convert).
bool ReadSelectionText(GtkSelectionData* data, std::string& converted, std::string_view& text);
// Pastes at the caret, or at `place` if given and outside the selection.
void Paste(GtkWidget* widget, GdkAtom selection, bool atPlace = false, std::size_t place = 0);
void CopySelection(TextEntryImpl& self);
void CutSelection(TextEntryImpl& self);
// PRIMARY follows the selection while there is one.
void ClaimPrimary(TextEntryImpl& self);
void ReleasePrimary(GtkWidget* widget);
void StartDrag(GtkWidget* widget, GdkEvent* event);
void InstallDragAndDrop(GtkWidgetClass* widgetClass);
void MakeDropTarget(GtkWidget* widget);

// ---- The context menu (text_entry_menu.cpp)

// Asks the clipboard what it holds, then shows the menu: at the pointer for a button, at the
// caret for the keyboard (button 0).
void RequestMenu(GtkWidget* widget, guint button, guint32 time);

}  // namespace numora::forms
