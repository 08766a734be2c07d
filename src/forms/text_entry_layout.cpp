// The entry's layout: boundaries of clusters and words, the slice of the text laid out round the
// caret, the horizontal scroll, and the geometry and looks the theme gives a toolkit entry.
#include <array>
#include <string>
#include <vector>

#include "forms/text_entry_private.hpp"

namespace numora::forms {

namespace {

constexpr std::size_t kMaxSliceChars = 16384;
// Pango's log attributes are asked for this many characters around a place.
constexpr std::size_t kContextChars = 64;
// Between the frame and the text, unless the theme sets the entry's inner border.
constexpr GtkBorder kInnerBorder{2, 2, 2, 2};
constexpr int kMinWidth = 150;

// Walks `count` characters back (or forward) from a boundary.
std::size_t CharsBack(const GapBuffer& text, std::size_t byte, std::size_t count) {
  for (; count > 0 && byte > 0; --count) {
    byte = text.PrevChar(byte);
  }
  return byte;
}

std::size_t CharsForward(const GapBuffer& text, std::size_t byte, std::size_t count) {
  for (; count > 0 && byte < text.Bytes(); --count) {
    byte = text.NextChar(byte);
  }
  return byte;
}

bool Matches(const PangoLogAttr& attr, TextEntryImpl::Unit unit) {
  switch (unit) {
    case TextEntryImpl::Unit::kCluster:
      return attr.is_cursor_position != 0;
    case TextEntryImpl::Unit::kWordStart:
      return attr.is_word_start != 0;
    case TextEntryImpl::Unit::kWordEnd:
      return attr.is_word_end != 0;
    case TextEntryImpl::Unit::kWordEdge:
      return attr.is_word_start != 0 || attr.is_word_end != 0;
  }
  return false;
}

gunichar CharAt(const GapBuffer& text, std::size_t at) {
  std::array<char, 4> bytes{};
  const std::size_t end = std::min(text.NextChar(at), at + bytes.size());
  for (std::size_t i = at; i < end; ++i) {
    bytes[i - at] = text.At(i);
  }
  return g_utf8_get_char_validated(bytes.data(), static_cast<gssize>(end - at));
}

bool InRange(gunichar c, gunichar low, gunichar high) {
  return c >= low && c <= high;
}

// Characters that join the one before them into a cluster, or (ZWJ) the one after.
bool Extends(gunichar c) {
  const GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_SPACING_MARK ||
         type == G_UNICODE_ENCLOSING_MARK || c == 0x200C || c == 0x200D ||
         InRange(c, 0xFE00, 0xFE0F) || InRange(c, 0xE0000, 0xE0FFF) || InRange(c, 0x1F3FB, 0x1F3FF);
}

bool Pairs(gunichar c) {
  // Regional indicators pair up into flags; Hangul jamo build syllables.
  return InRange(c, 0x1F1E6, 0x1F1FF) || InRange(c, 0x1100, 0x11FF) || InRange(c, 0xAC00, 0xD7FF);
}

// Themes set the room round an entry's text as the toolkit entry's style property
// (Adwaita: 7, 7, 4, 5); ours takes it from the same place, so it sits where theirs does.
GtkBorder InnerBorder(GtkWidget* widget) {
  GtkBorder* border = nullptr;
  gtk_style_get(Look(widget), GTK_TYPE_ENTRY, "inner-border", &border, nullptr);
  if (border == nullptr) {
    return kInnerBorder;
  }
  const GtkBorder result = *border;
  gtk_border_free(border);
  return result;
}

}  // namespace

// ---- Boundaries

std::vector<PangoLogAttr> TextEntryImpl::LogAttrs(std::size_t from, std::size_t to,
                                                  std::string& bytes) const {
  bytes = text.Copy(from, to);
  const auto chars =
      static_cast<std::size_t>(g_utf8_strlen(bytes.data(), static_cast<gssize>(bytes.size())));
  // From a layout of the text, as the toolkit's entry takes them: a layout's attributes come from
  // its items' scripts and fonts, and differ from pango_get_log_attrs's round joiners and marks.
  if (attrsLayout_ == nullptr) {
    attrsLayout_.reset(gtk_widget_create_pango_layout(widget, nullptr));
    pango_layout_set_single_paragraph_mode(attrsLayout_.get(), TRUE);
  }
  pango_layout_set_text(attrsLayout_.get(), bytes.data(), static_cast<int>(bytes.size()));
  gint count = 0;
  const PangoLogAttr* found = pango_layout_get_log_attrs_readonly(attrsLayout_.get(), &count);
  std::vector<PangoLogAttr> attrs(found, found + count);
  attrs.resize(chars + 1);
  return attrs;
}

std::size_t TextEntryImpl::Forward(std::size_t from, Unit unit) const {
  const std::size_t size = text.Bytes();
  std::size_t start = from;
  // A word can be megabytes long: look at growing chunks until a boundary turns up.
  std::size_t chunk = kContextChars * 4;
  while (start < size) {
    const std::size_t contextFrom = CharsBack(text, start, kContextChars);
    const std::size_t to = CharsForward(text, start, chunk);
    std::string bytes;
    const std::vector<PangoLogAttr> attrs = LogAttrs(contextFrom, to, bytes);
    std::size_t byte = contextFrom;
    for (const PangoLogAttr& attr : attrs) {
      if (byte > from && (byte < to || to == size) && Matches(attr, unit)) {
        return byte;
      }
      if (byte >= bytes.size() + contextFrom) {
        break;
      }
      byte += static_cast<std::size_t>(
          g_utf8_skip[static_cast<unsigned char>(bytes[byte - contextFrom])]);
    }
    start = CharsBack(text, to, kContextChars);
    if (start <= from) {
      start = to;
    }
    chunk *= 2;
  }
  return size;
}

std::size_t TextEntryImpl::Backward(std::size_t from, Unit unit) const {
  std::size_t end = from;
  std::size_t chunk = kContextChars * 4;
  while (end > 0) {
    const std::size_t contextTo = CharsForward(text, end, kContextChars);
    const std::size_t begin = CharsBack(text, end, chunk);
    std::string bytes;
    const std::vector<PangoLogAttr> attrs = LogAttrs(begin, contextTo, bytes);
    std::size_t found = std::string::npos;
    std::size_t byte = begin;
    for (std::size_t i = 0; i < attrs.size() && byte < from; ++i) {
      if ((byte > begin || begin == 0) && Matches(attrs[i], unit)) {
        found = byte;
      }
      byte +=
          static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(bytes[byte - begin])]);
    }
    if (found != std::string::npos) {
      return found;
    }
    end = CharsForward(text, begin, kContextChars);
    if (end >= from) {
      end = begin;
    }
    chunk *= 2;
  }
  return 0;
}

bool TextEntryImpl::BackspaceDeletesCharacter(std::size_t at) const {
  const std::size_t from = CharsBack(text, at, kContextChars);
  const std::size_t to = CharsForward(text, at, kContextChars);
  std::string bytes;
  const std::vector<PangoLogAttr> attrs = LogAttrs(from, to, bytes);
  const auto index =
      static_cast<std::size_t>(g_utf8_strlen(bytes.data(), static_cast<gssize>(at - from)));
  return index < attrs.size() && attrs[index].backspace_deletes_character != 0;
}

std::size_t TextEntryImpl::SnapToBreak(std::size_t at, int direction) const {
  // A plain pair of characters on either side is a cluster boundary: decided without Pango in
  // nearly every text. Anything that might join is left to Pango's rules.
  if (at == 0 || at >= text.Bytes()) {
    return at;
  }
  constexpr int kTries = 16;
  std::size_t place = at;
  for (int i = 0; i < kTries && place > 0 && place < text.Bytes(); ++i) {
    const gunichar before = CharAt(text, text.PrevChar(place));
    const gunichar after = CharAt(text, place);
    if (!Extends(after) && before != 0x200D && !(Pairs(before) && Pairs(after)) &&
        !(before == '\r' && after == '\n')) {
      return place;
    }
    place = direction < 0 ? text.PrevChar(place) : text.NextChar(place);
  }
  return direction < 0 ? Backward(text.NextChar(at), Unit::kCluster)
                       : Forward(text.PrevChar(at), Unit::kCluster);
}

// ---- Looks and geometry

// The style the theme gives the toolkit's entry at this place in the window: themes bind their
// entry look to that class (Adwaita: a thicker frame, the frame lit while focused), and a
// widget of another class would not get it. Our entry is sized and drawn with it; its font stays
// the widget's own. Held attached to the widget's window while realized, found as soon as the
// widget has a place in a window, so that the first size request already has it.
GtkStyle* Look(GtkWidget* widget) {
  auto* look = static_cast<GtkStyle*>(g_object_get_data(G_OBJECT(widget), "numora-look"));
  return look != nullptr ? look : gtk_widget_get_style(widget);
}

void ForgetLook(GtkWidget* widget) {
  g_object_set_data(G_OBJECT(widget), "numora-look", nullptr);
}

void FindLook(GtkWidget* widget) {
  gchar* path = nullptr;
  gchar* classPath = nullptr;
  gtk_widget_path(widget, nullptr, &path, nullptr);
  gtk_widget_class_path(widget, nullptr, &classPath, nullptr);
  std::string asEntry(classPath);
  const std::string_view own = g_type_name(G_OBJECT_TYPE(widget));
  if (asEntry.size() >= own.size() && asEntry.ends_with(own)) {
    asEntry.replace(asEntry.size() - own.size(), own.size(), "GtkEntry");
  }
  GtkStyle* found = gtk_rc_get_style_by_paths(gtk_widget_get_settings(widget), path,
                                              asEntry.c_str(), GTK_TYPE_ENTRY);
  g_free(path);
  g_free(classPath);
  if (found == nullptr) {
    ForgetLook(widget);
    return;
  }
  if (gtk_widget_get_realized(widget) == FALSE) {
    // Before the first realize the sizes come from it too; colours wait for the window.
    g_object_set_data_full(G_OBJECT(widget), "numora-look", g_object_ref(found), g_object_unref);
    return;
  }
  // Attached for this window's colormap; detached again when it goes.
  GtkStyle* attached =
      gtk_style_attach(GTK_STYLE(g_object_ref(found)), gtk_widget_get_window(widget));
  g_object_set_data_full(G_OBJECT(widget), "numora-look", attached, [](gpointer style) {
    gtk_style_detach(GTK_STYLE(style));
    g_object_unref(style);
  });
}

// ---- The slice and the view

PangoDirection TextEntryImpl::BaseDirection() const {
  // The first strong character decides, as in the toolkit's entry; a look at the start is
  // enough for any text a person reads from its beginning.
  const auto [first, second] = text.Pieces(0, std::min<std::size_t>(text.Bytes(), 4096));
  // Still what the toolkit's own entry asks; Pango has no replacement for one paragraph.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  PangoDirection direction = pango_find_base_dir(first.data(), static_cast<gint>(first.size()));
  if (direction == PANGO_DIRECTION_NEUTRAL && !second.empty()) {
    direction = pango_find_base_dir(second.data(), static_cast<gint>(second.size()));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (direction == PANGO_DIRECTION_NEUTRAL) {
    direction = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL ? PANGO_DIRECTION_RTL
                                                                     : PANGO_DIRECTION_LTR;
  }
  return direction;
}

int OuterFocusWidth(GtkWidget* widget) {
  gboolean interiorFocus = TRUE;
  gint focusWidth = 0;
  gtk_widget_style_get(widget, "interior-focus", &interiorFocus, "focus-line-width", &focusWidth,
                       nullptr);
  return interiorFocus == FALSE ? focusWidth : 0;
}

Geometry TextEntryImpl::GeometryNow() const {
  // The frame keeps the height asked for (the size request, or the one set on the widget) and
  // is centred in what the container gives, as the toolkit's entry is.
  GtkRequisition requisition{};
  gtk_widget_get_child_requisition(widget, &requisition);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  Geometry g;
  g.frameHeight = requisition.height;
  g.frameY = (allocation.height - requisition.height) / 2;
  GtkStyle* style = Look(widget);
  const int focus = OuterFocusWidth(widget);
  const int xBorder = style->xthickness + focus;
  const int yBorder = style->ythickness + focus;
  // Everything below is in the coordinates of the entry's window, which is the frame.
  g.inner = {xBorder, yBorder, std::max(0, allocation.width - 2 * xBorder),
             std::max(0, g.frameHeight - 2 * yBorder)};
  const GtkBorder border = InnerBorder(widget);
  g.text = {g.inner.x + border.left, g.inner.y + border.top,
            std::max(1, g.inner.width - border.left - border.right),
            std::max(1, g.inner.height - border.top - border.bottom)};
  return g;
}

void TextEntryImpl::RequestSize(GtkRequisition* requisition) {
  PangoContext* context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics* metrics = pango_context_get_metrics(
      context, gtk_widget_get_style(widget)->font_desc, pango_context_get_language(context));
  ascent_ = pango_font_metrics_get_ascent(metrics);
  descent_ = pango_font_metrics_get_descent(metrics);
  pango_font_metrics_unref(metrics);
  GtkStyle* style = Look(widget);
  const int focus = OuterFocusWidth(widget);
  const GtkBorder border = InnerBorder(widget);
  requisition->width = kMinWidth + 2 * (style->xthickness + focus) + border.left + border.right;
  requisition->height = PANGO_PIXELS(ascent_ + descent_) + 2 * (style->ythickness + focus) +
                        border.top + border.bottom;
}

void TextEntryImpl::StyleChanged() {
  layout_.reset();
  attrsLayout_.reset();
  Invalidate();
  gtk_widget_queue_resize(widget);
}

int TextEntryImpl::LayoutIndex(std::size_t byte) const {
  byte = std::clamp(byte, sliceFrom_, sliceTo_);
  std::size_t index = byte - sliceFrom_;
  if (!preedit_.empty() && byte > cursor_) {
    index += preedit_.size();
  }
  return static_cast<int>(index);
}

std::size_t TextEntryImpl::ByteOfLayoutIndex(int index) const {
  auto at = static_cast<std::size_t>(std::max(index, 0));
  const std::size_t caretIndex = cursor_ - sliceFrom_;
  if (!preedit_.empty() && at > caretIndex) {
    at = at <= caretIndex + preedit_.size() ? caretIndex : at - preedit_.size();
  }
  return std::min(sliceFrom_ + at, sliceTo_);
}

void TextEntryImpl::BuildSlice(std::size_t chars) {
  // Around the caret, then out to cluster boundaries so no character is laid out cut in half.
  std::size_t from = CharsBack(text, cursor_, chars);
  std::size_t to = CharsForward(text, cursor_, chars);
  from = SnapToBreak(from, -1);
  to = SnapToBreak(to, 1);
  sliceFrom_ = std::min(from, cursor_);
  sliceTo_ = std::max(to, cursor_);
  if (layout_ == nullptr) {
    layout_.reset(gtk_widget_create_pango_layout(widget, nullptr));
    pango_layout_set_single_paragraph_mode(layout_.get(), TRUE);
    // The line's direction is the whole text's, set on the context below. Left to itself a
    // layout takes its direction from its own first strong character, and a slice that begins
    // inside a right-to-left word would be laid out as a right-to-left line: its runs ordered
    // otherwise than the toolkit's entry orders them, arrows moving the caret elsewhere.
    pango_layout_set_auto_dir(layout_.get(), FALSE);
  }
  std::string shown = text.Copy(sliceFrom_, cursor_);
  shown += preedit_;
  const auto [first, second] = text.Pieces(cursor_, sliceTo_);
  shown.append(first).append(second);
  PangoContext* context = gtk_widget_get_pango_context(widget);
  pango_context_set_base_dir(context, BaseDirection());
  pango_layout_context_changed(layout_.get());
  pango_layout_set_text(layout_.get(), shown.data(), static_cast<int>(shown.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  if (!preedit_.empty() && preeditAttrs_ != nullptr) {
    pango_attr_list_splice(attrs, preeditAttrs_, static_cast<int>(cursor_ - sliceFrom_),
                           static_cast<int>(preedit_.size()));
  }
  pango_layout_set_attributes(layout_.get(), attrs);
  pango_attr_list_unref(attrs);
  sliceValid_ = true;
}

PangoLayout* TextEntryImpl::Layout() {
  if (!sliceValid_ || layout_ == nullptr) {
    UpdateView();
  }
  return layout_.get();
}

int TextEntryImpl::CaretLayoutIndex(std::size_t byte) const {
  int index = LayoutIndex(byte);
  if (byte == cursor_ && !preedit_.empty()) {
    index += static_cast<int>(g_utf8_offset_to_pointer(preedit_.c_str(), preeditCursor_) -
                              preedit_.c_str());
  }
  return index;
}

int TextEntryImpl::CursorLayoutX(std::size_t byte, bool weak) const {
  PangoRectangle strong{};
  PangoRectangle other{};
  pango_layout_get_cursor_pos(layout_.get(), CaretLayoutIndex(byte), &strong, &other);
  return PANGO_PIXELS(weak ? other.x : strong.x);
}

void TextEntryImpl::UpdateView() {
  const Geometry g = GeometryNow();
  const int width = g.text.width;
  const std::size_t margin = kSliceChars / 4;
  const bool caretDeepInside =
      sliceValid_ && cursor_ >= sliceFrom_ && cursor_ <= sliceTo_ &&
      (sliceFrom_ == 0 || CharsBack(text, cursor_, margin) > sliceFrom_) &&
      (sliceTo_ == text.Bytes() || CharsForward(text, cursor_, margin) < sliceTo_);
  if (!caretDeepInside) {
    const bool hadView = layout_ != nullptr && viewKnown_;
    std::size_t chars = kSliceChars;
    for (;;) {
      BuildSlice(chars);
      int logicalWidth = 0;
      pango_layout_get_pixel_size(layout_.get(), &logicalWidth, nullptr);
      const int caretX = CursorLayoutX(cursor_);
      // Enough on both sides of the caret to fill the view, wherever it scrolls to.
      const bool leftCovered =
          caretX >= width ||
          (BaseDirection() == PANGO_DIRECTION_LTR ? sliceFrom_ == 0 : sliceTo_ == text.Bytes());
      const bool rightCovered =
          logicalWidth - caretX >= width ||
          (BaseDirection() == PANGO_DIRECTION_LTR ? sliceTo_ == text.Bytes() : sliceFrom_ == 0);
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
      const bool viewAfterCaret = leftByte_ > cursor_;
      const bool ltr = BaseDirection() == PANGO_DIRECTION_LTR;
      scroll_ = CursorLayoutX(cursor_) - (viewAfterCaret == ltr ? 0 : width);
    }
  }
  int logicalWidth = 0;
  pango_layout_get_pixel_size(layout_.get(), &logicalWidth, nullptr);
  const bool ltr = BaseDirection() == PANGO_DIRECTION_LTR;
  const bool startsText = sliceFrom_ == 0;
  const bool endsText = sliceTo_ == text.Bytes();
  const bool leftClosed = ltr ? startsText : endsText;
  const bool rightClosed = ltr ? endsText : startsText;
  if (leftClosed && rightClosed && logicalWidth <= width) {
    // A text shorter than the view stands at its start: the left edge, or the right for RTL.
    scroll_ = ltr ? 0 : logicalWidth - width;
  } else {
    if (rightClosed) {
      scroll_ = std::min(scroll_, logicalWidth - width);
    }
    if (leftClosed) {
      scroll_ = std::max(scroll_, 0);
    }
    const int caretX = CursorLayoutX(cursor_);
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
  UpdateImLocation();
}

int TextEntryImpl::LeadingEdge(std::size_t byte) const {
  PangoRectangle pos{};
  pango_layout_index_to_pos(layout_.get(), LayoutIndex(byte), &pos);
  return std::min(pos.x, pos.x + pos.width);
}

std::size_t TextEntryImpl::ByteAtX(int windowX) {
  PangoLayout* layout = Layout();
  const Geometry g = GeometryNow();
  const int x = (windowX - g.text.x + scroll_) * PANGO_SCALE;
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, x, 0, &index, &trailing);
  const char* shown = pango_layout_get_text(layout);
  const char* at = g_utf8_offset_to_pointer(shown + index, trailing);
  return ByteOfLayoutIndex(static_cast<int>(at - shown));
}

// Centred on the font's ascent and descent, kept inside the text area.
int TextEntryImpl::TextTopY() {
  const Geometry g = GeometryNow();
  PangoLayout* layout = Layout();
  PangoRectangle logical{};
  pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
  const int area = g.text.height * PANGO_SCALE;
  int y = (area - ascent_ - descent_) / 2 + ascent_ + logical.y;
  if (logical.height > area) {
    y = (area - logical.height) / 2;
  } else if (y < 0) {
    y = 0;
  } else if (y + logical.height > area) {
    y = area - logical.height;
  }
  return g.text.y + y / PANGO_SCALE;
}

int TextEntryImpl::CaretWindowX(std::size_t byte, bool weak) const {
  return GeometryNow().text.x + CursorLayoutX(byte, weak) - scroll_;
}

}  // namespace numora::forms
