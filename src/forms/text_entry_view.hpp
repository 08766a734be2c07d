// The entry's view: the part of the text laid out round the caret (the slice, with an input
// method's preedit at the caret) and where it stands in the entry (the scroll). It sits between
// the core, which it reads and hands the slice's log attributes, and the widget, which hands it
// what only the toolkit knows (the Pango context, the geometry, the font's metrics, the preedit,
// the alignment, the widget's direction) and hears back from Update what changed. Its reads are
// const: none lays out, scrolls or tells anyone anything, so a screen reader asking never moves
// what is drawn.
#pragma once

#include <gdk/gdk.h>
#include <pango/pango.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "forms/gobject_ptr.hpp"
#include "forms/text_entry_core.hpp"

namespace numora::forms {

// Characters laid out on each side of the caret; an input method sees as many round it.
constexpr std::size_t kSliceChars = 256;

// Everything is in the coordinates of the entry's window, which is the frame.
struct Geometry {
  int frameY = 0;      // the frame's top inside the allocation (it keeps its requested height)
  int frameWidth = 0;  // the frame's size: the entry's window
  int frameHeight = 0;
  GdkRectangle inner{};  // inside the frame
  GdkRectangle text{};   // inside the inner border: where text is drawn
};

// What an Update changed that the widget tells others of.
struct ViewChange {
  bool scrolled = false;     // "scroll-offset" is not what it was
  GdkRectangle caretLine{};  // the caret's line: where the input method's window goes
};

class TextEntryView {
 public:
  explicit TextEntryView(EditCore& core) : core_(core) {}
  TextEntryView(const TextEntryView&) = delete;
  TextEntryView& operator=(const TextEntryView&) = delete;
  TextEntryView(TextEntryView&&) = delete;
  TextEntryView& operator=(TextEntryView&&) = delete;
  ~TextEntryView();

  // ---- Handed down by the widget

  // Kept until the widget forgets it (a new size, look or frame): a key asks it many times.
  void SetGeometry(const Geometry& geometry);
  void ForgetGeometry() { geometryKnown_ = false; }
  [[nodiscard]] bool GeometryKnown() const { return geometryKnown_; }
  // The font's ascent and descent, in Pango units: the line is centred on them.
  void SetMetrics(int ascent, int descent);
  void SetXalign(float xalign);
  // The widget's direction: the line's for a text with no strong character in its start.
  void SetFallbackDirection(PangoDirection direction);
  // The input method's text not yet committed, drawn at the caret; `cursor` in its characters.
  // Takes the attributes.
  void SetPreedit(std::string_view utf8, PangoAttrList* attrs, int cursor);
  // The text changed: what stood at the left edge keeps its place in the text.
  void TextInserted(std::size_t at, std::size_t bytes);
  void TextDeleted(std::size_t from, std::size_t to);
  // Lay out again at the next Update; Forget also drops the layout (a new font or direction).
  void Invalidate() { valid_ = false; }
  void Forget();

  // ---- Brought up to date

  // Whether the next Update lays out a new slice (then the widget hands the preedit down first).
  [[nodiscard]] bool WillLayOut() const;
  // Lays out again if the caret left the slice, then scrolls it into view.
  ViewChange Update(PangoContext* context);
  // Laid out for the text, caret and looks as they are.
  [[nodiscard]] bool Current() const { return valid_ && layout_ != nullptr; }

  // ---- Reads, as last laid out

  [[nodiscard]] const Geometry& Frame() const { return geometry_; }
  // None before the first Update.
  [[nodiscard]] PangoLayout* Layout() const { return layout_.get(); }
  [[nodiscard]] std::size_t SliceFrom() const { return sliceFrom_; }
  [[nodiscard]] std::size_t SliceTo() const { return sliceTo_; }
  [[nodiscard]] int Scroll() const { return scroll_; }  // the layout x at the text's left edge
  [[nodiscard]] const std::string& Preedit() const { return preedit_; }
  // The first strong character of the text's start decides, as in the toolkit's entry; kept
  // until the start changes.
  [[nodiscard]] PangoDirection BaseDirection() const;
  // Where byte `byte` of the text lies in the layout's text.
  [[nodiscard]] int LayoutIndex(std::size_t byte) const;
  [[nodiscard]] std::size_t ByteOfLayoutIndex(int index) const;
  // Where the caret for `byte` is in the layout: after the preedit's cursor at the caret.
  [[nodiscard]] int CaretLayoutIndex(std::size_t byte) const;
  // Where the caret for `byte` stands: the strong caret, or the weak one of a split caret.
  [[nodiscard]] int CursorLayoutX(std::size_t byte, bool weak = false) const;
  // The same in the entry's window.
  [[nodiscard]] int CaretWindowX(std::size_t byte, bool weak = false) const;
  // The y of the layout's top in the entry's window.
  [[nodiscard]] int TextTopY() const;
  [[nodiscard]] std::size_t ByteAtX(int windowX) const;
  // The box of the character at `byte` in the entry's window, if it is laid out; the text's end
  // has one too, at the caret.
  [[nodiscard]] bool CharacterBox(std::size_t byte, GdkRectangle& box) const;

 private:
  [[nodiscard]] const GapBuffer& Text() const { return core_.Text(); }
  [[nodiscard]] std::size_t Cursor() const { return core_.Cursor(); }
  void BuildSlice(PangoContext* context, std::size_t chars);
  [[nodiscard]] int LeadingEdge(std::size_t byte) const;

  EditCore& core_;
  Geometry geometry_;
  bool geometryKnown_ = false;
  int ascent_ = 0;
  int descent_ = 0;
  float xalign_ = 0;
  PangoDirection fallback_ = PANGO_DIRECTION_LTR;
  mutable std::optional<PangoDirection> direction_;

  // The slice [sliceFrom_, sliceTo_) of the text laid out in layout_, the preedit inside it.
  bool valid_ = false;
  GObjectPtr<PangoLayout> layout_;
  std::size_t sliceFrom_ = 0;
  std::size_t sliceTo_ = 0;
  int scroll_ = 0;
  // The view, as a place in the text that outlives the slice: the character at the left edge
  // and how far (Pango units) the edge is into it.
  std::size_t leftByte_ = 0;
  int leftOffset_ = 0;
  bool viewKnown_ = false;

  std::string preedit_;
  PangoAttrList* preeditAttrs_ = nullptr;
  int preeditCursor_ = 0;  // in characters of preedit_, clamped to it
};

}  // namespace numora::forms
