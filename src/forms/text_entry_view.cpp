// The entry's view: the slice of the text laid out round the caret, and the horizontal scroll.
#include "forms/text_entry_view.hpp"

#include <algorithm>
#include <cstdlib>

namespace numora::forms {

namespace {

constexpr std::size_t kMaxSliceChars = 16384;
// How much of the text's start its direction is looked for in: enough for any text a person
// reads from its beginning.
constexpr std::size_t kDirectionBytes = 4096;

}  // namespace

TextEntryView::~TextEntryView() {
  if (preeditAttrs_ != nullptr) {
    pango_attr_list_unref(preeditAttrs_);
  }
}

void TextEntryView::SetGeometry(const Geometry& geometry) {
  geometry_ = geometry;
  geometryKnown_ = true;
}

void TextEntryView::SetMetrics(int ascent, int descent) {
  ascent_ = ascent;
  descent_ = descent;
}

void TextEntryView::SetXalign(float xalign) {
  xalign_ = xalign;
  valid_ = false;
}

void TextEntryView::SetFallbackDirection(PangoDirection direction) {
  fallback_ = direction;
  direction_.reset();
}

void TextEntryView::SetPreedit(std::string_view utf8, PangoAttrList* attrs, int cursor) {
  if (preeditAttrs_ != nullptr) {
    pango_attr_list_unref(preeditAttrs_);
  }
  preedit_ = IsValidUtf8(utf8) ? utf8 : "";
  preeditAttrs_ = attrs;
  // Input methods report cursors past the preedit's end (cyrillic_translit: 2 in one character).
  const auto chars = static_cast<int>(CountChars(preedit_));
  preeditCursor_ = std::clamp(cursor, 0, chars);
  valid_ = false;
}

void TextEntryView::TextInserted(std::size_t at, std::size_t bytes) {
  if (leftByte_ > at) {
    leftByte_ += bytes;
  }
  if (at < kDirectionBytes) {
    direction_.reset();
  }
  valid_ = false;
}

void TextEntryView::TextDeleted(std::size_t from, std::size_t to) {
  if (leftByte_ >= to) {
    leftByte_ -= to - from;
  } else if (leftByte_ > from) {
    leftByte_ = from;
  }
  if (from < kDirectionBytes) {
    direction_.reset();
  }
  valid_ = false;
}

void TextEntryView::Forget() {
  layout_.reset();
  core_.ForgetLaidOut();
  direction_.reset();
  valid_ = false;
}

PangoDirection TextEntryView::BaseDirection() const {
  if (direction_) {
    return *direction_;
  }
  const auto [first, second] = Text().Pieces(0, std::min(Text().Bytes(), kDirectionBytes));
  // Still what the toolkit's own entry asks; Pango has no replacement for one paragraph.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  PangoDirection direction = pango_find_base_dir(first.data(), static_cast<gint>(first.size()));
  if (direction == PANGO_DIRECTION_NEUTRAL && !second.empty()) {
    direction = pango_find_base_dir(second.data(), static_cast<gint>(second.size()));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  direction_ = direction == PANGO_DIRECTION_NEUTRAL ? fallback_ : direction;
  return *direction_;
}

int TextEntryView::LayoutIndex(std::size_t byte) const {
  byte = std::clamp(byte, sliceFrom_, sliceTo_);
  std::size_t index = byte - sliceFrom_;
  if (!preedit_.empty() && byte > Cursor()) {
    index += preedit_.size();
  }
  return static_cast<int>(index);
}

std::size_t TextEntryView::ByteOfLayoutIndex(int index) const {
  auto at = static_cast<std::size_t>(std::max(index, 0));
  const std::size_t caretIndex = Cursor() - sliceFrom_;
  if (!preedit_.empty() && at > caretIndex) {
    at = at <= caretIndex + preedit_.size() ? caretIndex : at - preedit_.size();
  }
  return std::min(sliceFrom_ + at, sliceTo_);
}

void TextEntryView::BuildSlice(PangoContext* context, std::size_t chars) {
  // Around the caret, then out to cluster boundaries so no character is laid out cut in half.
  std::size_t from = Text().SkipBackward(Cursor(), chars);
  std::size_t to = Text().SkipForward(Cursor(), chars);
  from = core_.SnapToCluster(from, -1);
  to = core_.SnapToCluster(to, 1);
  sliceFrom_ = std::min(from, Cursor());
  sliceTo_ = std::max(to, Cursor());
  if (layout_ == nullptr) {
    layout_.reset(pango_layout_new(context));
    pango_layout_set_single_paragraph_mode(layout_.get(), TRUE);
    // The line's direction is the whole text's, set on the context below. Left to itself a
    // layout takes its direction from its own first strong character, and a slice that begins
    // inside a right-to-left word would be laid out as a right-to-left line: its runs ordered
    // otherwise than the toolkit's entry orders them, arrows moving the caret elsewhere.
    pango_layout_set_auto_dir(layout_.get(), FALSE);
  }
  std::string shown = Text().Copy(sliceFrom_, Cursor());
  shown += preedit_;
  const auto [first, second] = Text().Pieces(Cursor(), sliceTo_);
  shown.append(first).append(second);
  pango_context_set_base_dir(context, BaseDirection());
  pango_layout_context_changed(layout_.get());
  pango_layout_set_text(layout_.get(), shown.data(), static_cast<int>(shown.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  if (!preedit_.empty() && preeditAttrs_ != nullptr) {
    pango_attr_list_splice(attrs, preeditAttrs_, static_cast<int>(Cursor() - sliceFrom_),
                           static_cast<int>(preedit_.size()));
  }
  pango_layout_set_attributes(layout_.get(), attrs);
  pango_attr_list_unref(attrs);
  valid_ = true;
  // The core answers boundaries from the layout's own attributes (the clusters as drawn) until
  // the text changes; a preedit is not the text, and its attributes are not handed down.
  if (preedit_.empty()) {
    gint count = 0;
    const PangoLogAttr* laidOut = pango_layout_get_log_attrs_readonly(layout_.get(), &count);
    core_.LaidOut(sliceFrom_, sliceTo_, laidOut, static_cast<std::size_t>(count));
  }
}

bool TextEntryView::WillLayOut() const {
  const std::size_t margin = kSliceChars / 4;
  const bool caretDeepInside =
      Current() && Cursor() >= sliceFrom_ && Cursor() <= sliceTo_ &&
      (sliceFrom_ == 0 || Text().SkipBackward(Cursor(), margin) > sliceFrom_) &&
      (sliceTo_ == Text().Bytes() || Text().SkipForward(Cursor(), margin) < sliceTo_);
  return !caretDeepInside;
}

ViewChange TextEntryView::Update(PangoContext* context) {
  const int before = scroll_;
  const int width = geometry_.text.width;
  const bool ltr = BaseDirection() == PANGO_DIRECTION_LTR;
  if (WillLayOut()) {
    const bool hadView = layout_ != nullptr && viewKnown_;
    std::size_t chars = kSliceChars;
    for (;;) {
      BuildSlice(context, chars);
      int logicalWidth = 0;
      pango_layout_get_pixel_size(layout_.get(), &logicalWidth, nullptr);
      const int caretX = CursorLayoutX(Cursor());
      // Enough on both sides of the caret to fill the view, wherever it scrolls to.
      const bool leftCovered =
          caretX >= width || (ltr ? sliceFrom_ == 0 : sliceTo_ == Text().Bytes());
      const bool rightCovered =
          logicalWidth - caretX >= width || (ltr ? sliceTo_ == Text().Bytes() : sliceFrom_ == 0);
      if ((leftCovered && rightCovered) || chars >= kMaxSliceChars) {
        break;
      }
      chars *= 2;
    }
    // The scroll is kept as the toolkit's entry keeps it, a place in the text: what stood at the
    // left edge stands there again in the new slice.
    if (hadView && leftByte_ >= sliceFrom_ && leftByte_ <= sliceTo_) {
      scroll_ = (LeadingEdge(leftByte_) + leftOffset_) / PANGO_SCALE;
    } else if (hadView) {
      // The old view is out of reach: the caret comes in at the edge it came from.
      const bool viewAfterCaret = leftByte_ > Cursor();
      scroll_ = CursorLayoutX(Cursor()) - (viewAfterCaret == ltr ? 0 : width);
    }
  }
  int logicalWidth = 0;
  pango_layout_get_pixel_size(layout_.get(), &logicalWidth, nullptr);
  const bool startsText = sliceFrom_ == 0;
  const bool endsText = sliceTo_ == Text().Bytes();
  const bool leftClosed = ltr ? startsText : endsText;
  const bool rightClosed = ltr ? endsText : startsText;
  const int caretX = CursorLayoutX(Cursor());
  if (leftClosed && rightClosed && logicalWidth <= width) {
    // A text shorter than the view stands where xalign puts it: at its start by default, the
    // left edge, or the right for RTL.
    const float align = ltr ? xalign_ : 1.0F - xalign_;
    scroll_ = -static_cast<int>(static_cast<float>(width - logicalWidth) * align);
  } else {
    if (rightClosed) {
      scroll_ = std::min(scroll_, logicalWidth - width);
    }
    if (leftClosed) {
      scroll_ = std::max(scroll_, 0);
    }
    if (caretX - scroll_ < 0) {
      scroll_ = caretX;
    } else if (caretX - scroll_ > width) {
      scroll_ = caretX - width;
    }
  }
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout_.get(), scroll_ * PANGO_SCALE, 0, &index, &trailing);
  leftByte_ = ByteOfLayoutIndex(index);
  leftOffset_ = scroll_ * PANGO_SCALE - LeadingEdge(leftByte_);
  viewKnown_ = true;
  ViewChange change;
  change.scrolled = scroll_ != before;
  change.caretLine = {geometry_.text.x + caretX - scroll_, geometry_.text.y, 0,
                      geometry_.text.height};
  return change;
}

int TextEntryView::CaretLayoutIndex(std::size_t byte) const {
  int index = LayoutIndex(byte);
  if (byte == Cursor() && !preedit_.empty()) {
    index += static_cast<int>(g_utf8_offset_to_pointer(preedit_.c_str(), preeditCursor_) -
                              preedit_.c_str());
  }
  return index;
}

int TextEntryView::CursorLayoutX(std::size_t byte, bool weak) const {
  PangoRectangle strong{};
  PangoRectangle other{};
  pango_layout_get_cursor_pos(layout_.get(), CaretLayoutIndex(byte), &strong, &other);
  return PANGO_PIXELS(weak ? other.x : strong.x);
}

int TextEntryView::CaretWindowX(std::size_t byte, bool weak) const {
  return geometry_.text.x + CursorLayoutX(byte, weak) - scroll_;
}

int TextEntryView::LeadingEdge(std::size_t byte) const {
  PangoRectangle pos{};
  pango_layout_index_to_pos(layout_.get(), LayoutIndex(byte), &pos);
  return std::min(pos.x, pos.x + pos.width);
}

std::size_t TextEntryView::ByteAtX(int windowX) const {
  const int x = (windowX - geometry_.text.x + scroll_) * PANGO_SCALE;
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout_.get(), x, 0, &index, &trailing);
  const char* shown = pango_layout_get_text(layout_.get());
  const char* at = g_utf8_offset_to_pointer(shown + index, trailing);
  return ByteOfLayoutIndex(static_cast<int>(at - shown));
}

// Centred on the font's ascent and descent, kept inside the text area.
int TextEntryView::TextTopY() const {
  PangoRectangle logical{};
  pango_layout_line_get_extents(pango_layout_get_line_readonly(layout_.get(), 0), nullptr,
                                &logical);
  const int area = geometry_.text.height * PANGO_SCALE;
  int y = (area - ascent_ - descent_) / 2 + ascent_ + logical.y;
  if (logical.height > area) {
    y = (area - logical.height) / 2;
  } else if (y < 0) {
    y = 0;
  } else if (y + logical.height > area) {
    y = area - logical.height;
  }
  return geometry_.text.y + y / PANGO_SCALE;
}

bool TextEntryView::CharacterBox(std::size_t byte, GdkRectangle& box) const {
  // The text's end, where the caret stands after typing, has a box too, as in the toolkit's
  // entry: no width, the line's height, at the caret. A magnifier following the caret reads it.
  const bool textEnd = byte == Text().Bytes() && byte == sliceTo_;
  if (layout_ == nullptr || byte < sliceFrom_ || (byte >= sliceTo_ && !textEnd)) {
    return false;
  }
  PangoRectangle pos{};
  pango_layout_index_to_pos(layout_.get(), LayoutIndex(byte), &pos);
  box = {geometry_.text.x - scroll_ + PANGO_PIXELS(std::min(pos.x, pos.x + pos.width)),
         TextTopY() + PANGO_PIXELS(pos.y), PANGO_PIXELS(std::abs(pos.width)),
         PANGO_PIXELS(pos.height)};
  if (textEnd) {
    // Pango puts the end of a right-to-left line at its far edge, where gail reads it for the
    // toolkit's entry; the caret is drawn at the near one, and that is what a magnifier follows.
    box.x = CaretWindowX(byte);
  }
  return true;
}

}  // namespace numora::forms
