// The entry's layout: boundaries of clusters and words, the slice of the text laid out round the
// caret, the horizontal scroll, and the geometry and looks the theme gives a toolkit entry.
#include <string>
#include <utility>

#include "forms/text_entry_private.hpp"

namespace numora::forms {

namespace {

constexpr std::size_t kMaxSliceChars = 16384;
// Between the frame and the text, unless the theme sets the entry's inner border.
constexpr GtkBorder kInnerBorder{2, 2, 2, 2};
constexpr int kMinWidth = 150;

// Themes set the room round an entry's text as the toolkit entry's style property
// (Adwaita: 7, 7, 4, 5); ours takes it from the same place, so it sits where theirs does.
GtkBorder InnerBorder(GtkWidget* widget) {
  GtkBorder* border = nullptr;
  gtk_style_get(EntryOf(widget).Look(), GTK_TYPE_ENTRY, "inner-border", &border, nullptr);
  if (border == nullptr) {
    return kInnerBorder;
  }
  const GtkBorder result = *border;
  gtk_border_free(border);
  return result;
}

}  // namespace

// ---- Looks and geometry

// The style the theme gives the toolkit's entry at this place in the window: themes bind their
// entry look to that class (Adwaita: a thicker frame, the frame lit while focused), and a
// widget of another class would not get it. Our entry is sized and drawn with it; its font stays
// the widget's own. Held attached to the widget's window while realized, found as soon as the
// widget has a place in a window, so that the first size request already has it.
GtkStyle* EntryWidget::Look() const {
  return look_ != nullptr ? look_ : gtk_widget_get_style(widget);
}

void EntryWidget::ForgetLook() {
  GtkStyle* old = std::exchange(look_, nullptr);
  if (old != nullptr && std::exchange(lookAttached_, false)) {
    gtk_style_detach(old);
  }
  if (old != nullptr) {
    g_object_unref(old);
  }
}

void EntryWidget::FindLook() {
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
    ForgetLook();
    return;
  }
  // Before the first realize the sizes come from it too; colours wait for the window. Once
  // realized it is attached for this window's colormap, and detached again when it goes. The
  // new look is taken before the old one is let go: they may be the same style.
  const bool attach = gtk_widget_get_realized(widget) != FALSE;
  GtkStyle* look = GTK_STYLE(g_object_ref(found));
  if (attach) {
    look = gtk_style_attach(look, gtk_widget_get_window(widget));
  }
  ForgetLook();
  look_ = look;
  lookAttached_ = attach;
}

// ---- The slice and the view

PangoDirection EntryWidget::BaseDirection() const {
  // The first strong character decides, as in the toolkit's entry; a look at the start is
  // enough for any text a person reads from its beginning.
  const auto [first, second] = Text().Pieces(0, std::min<std::size_t>(Text().Bytes(), 4096));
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

int EntryWidget::FrameX() const {
  return properties.hasFrame ? Look()->xthickness : 0;
}

int EntryWidget::FrameY() const {
  return properties.hasFrame ? Look()->ythickness : 0;
}

int OuterFocusWidth(GtkWidget* widget) {
  gboolean interiorFocus = TRUE;
  gint focusWidth = 0;
  gtk_widget_style_get(widget, "interior-focus", &interiorFocus, "focus-line-width", &focusWidth,
                       nullptr);
  return interiorFocus == FALSE ? focusWidth : 0;
}

Geometry EntryWidget::GeometryNow() const {
  // The frame keeps the height asked for (the size request, or the one set on the widget) and
  // is centred in what the container gives, as the toolkit's entry is.
  GtkRequisition requisition{};
  gtk_widget_get_child_requisition(widget, &requisition);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  Geometry g;
  g.frameHeight = requisition.height;
  g.frameY = (allocation.height - requisition.height) / 2;
  const int focus = OuterFocusWidth(widget);
  const int xBorder = FrameX() + focus;
  const int yBorder = FrameY() + focus;
  // Everything below is in the coordinates of the entry's window, which is the frame.
  g.inner = {xBorder, yBorder, std::max(0, allocation.width - 2 * xBorder),
             std::max(0, g.frameHeight - 2 * yBorder)};
  const GtkBorder border = InnerBorder(widget);
  g.text = {g.inner.x + border.left, g.inner.y + border.top,
            std::max(1, g.inner.width - border.left - border.right),
            std::max(1, g.inner.height - border.top - border.bottom)};
  return g;
}

void EntryWidget::RequestSize(GtkRequisition* requisition) {
  PangoContext* context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics* metrics = pango_context_get_metrics(
      context, gtk_widget_get_style(widget)->font_desc, pango_context_get_language(context));
  ascent_ = pango_font_metrics_get_ascent(metrics);
  descent_ = pango_font_metrics_get_descent(metrics);
  // As wide as width-chars characters (digits, if wider), or the toolkit entry's least width.
  int width = kMinWidth;
  if (properties.widthChars >= 0) {
    const int charWidth = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                   pango_font_metrics_get_approximate_digit_width(metrics));
    width = PANGO_PIXELS(charWidth) * properties.widthChars;
  }
  pango_font_metrics_unref(metrics);
  const int focus = OuterFocusWidth(widget);
  const GtkBorder border = InnerBorder(widget);
  requisition->width = width + 2 * (FrameX() + focus) + border.left + border.right;
  requisition->height =
      PANGO_PIXELS(ascent_ + descent_) + 2 * (FrameY() + focus) + border.top + border.bottom;
}

void EntryWidget::StyleChanged() {
  layout_.reset();
  core.ForgetLaidOut();
  Invalidate();
  gtk_widget_queue_resize(widget);
}

int EntryWidget::LayoutIndex(std::size_t byte) const {
  byte = std::clamp(byte, sliceFrom_, sliceTo_);
  std::size_t index = byte - sliceFrom_;
  if (!preedit_.empty() && byte > Cursor()) {
    index += preedit_.size();
  }
  return static_cast<int>(index);
}

std::size_t EntryWidget::ByteOfLayoutIndex(int index) const {
  auto at = static_cast<std::size_t>(std::max(index, 0));
  const std::size_t caretIndex = Cursor() - sliceFrom_;
  if (!preedit_.empty() && at > caretIndex) {
    at = at <= caretIndex + preedit_.size() ? caretIndex : at - preedit_.size();
  }
  return std::min(sliceFrom_ + at, sliceTo_);
}

void EntryWidget::BuildSlice(std::size_t chars) {
  // Around the caret, then out to cluster boundaries so no character is laid out cut in half.
  std::size_t from = Text().SkipBackward(Cursor(), chars);
  std::size_t to = Text().SkipForward(Cursor(), chars);
  from = core.SnapToCluster(from, -1);
  to = core.SnapToCluster(to, 1);
  sliceFrom_ = std::min(from, Cursor());
  sliceTo_ = std::max(to, Cursor());
  if (layout_ == nullptr) {
    layout_.reset(gtk_widget_create_pango_layout(widget, nullptr));
    pango_layout_set_single_paragraph_mode(layout_.get(), TRUE);
    // The line's direction is the whole text's, set on the context below. Left to itself a
    // layout takes its direction from its own first strong character, and a slice that begins
    // inside a right-to-left word would be laid out as a right-to-left line: its runs ordered
    // otherwise than the toolkit's entry orders them, arrows moving the caret elsewhere.
    pango_layout_set_auto_dir(layout_.get(), FALSE);
  }
  // The preedit as the input method has it now, not as it last said: a module whose daemon went
  // away answers from a context of its own and says nothing of the change (fcitx5's, killed while
  // composing). The toolkit's entry asks too, each time it lays out.
  TakePreeditFromIm();
  std::string shown = Text().Copy(sliceFrom_, Cursor());
  shown += preedit_;
  const auto [first, second] = Text().Pieces(Cursor(), sliceTo_);
  shown.append(first).append(second);
  PangoContext* context = gtk_widget_get_pango_context(widget);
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
  sliceValid_ = true;
  // The core answers boundaries from the layout's own attributes (the clusters as drawn) until
  // the text changes; a preedit is not the text, and its attributes are not handed down.
  if (preedit_.empty()) {
    gint count = 0;
    const PangoLogAttr* laidOut = pango_layout_get_log_attrs_readonly(layout_.get(), &count);
    core.LaidOut(sliceFrom_, sliceTo_, laidOut, static_cast<std::size_t>(count));
  }
}

PangoLayout* EntryWidget::Layout() {
  if (!sliceValid_ || layout_ == nullptr) {
    UpdateView();
  }
  return layout_.get();
}

int EntryWidget::CaretLayoutIndex(std::size_t byte) const {
  int index = LayoutIndex(byte);
  if (byte == Cursor() && !preedit_.empty()) {
    index += static_cast<int>(g_utf8_offset_to_pointer(preedit_.c_str(), preeditCursor_) -
                              preedit_.c_str());
  }
  return index;
}

int EntryWidget::CursorLayoutX(std::size_t byte, bool weak) const {
  PangoRectangle strong{};
  PangoRectangle other{};
  pango_layout_get_cursor_pos(layout_.get(), CaretLayoutIndex(byte), &strong, &other);
  return PANGO_PIXELS(weak ? other.x : strong.x);
}

void EntryWidget::UpdateView() {
  const Geometry g = GeometryNow();
  const int width = g.text.width;
  const std::size_t margin = kSliceChars / 4;
  const bool caretDeepInside =
      sliceValid_ && Cursor() >= sliceFrom_ && Cursor() <= sliceTo_ &&
      (sliceFrom_ == 0 || Text().SkipBackward(Cursor(), margin) > sliceFrom_) &&
      (sliceTo_ == Text().Bytes() || Text().SkipForward(Cursor(), margin) < sliceTo_);
  if (!caretDeepInside) {
    const bool hadView = layout_ != nullptr && viewKnown_;
    std::size_t chars = kSliceChars;
    for (;;) {
      BuildSlice(chars);
      int logicalWidth = 0;
      pango_layout_get_pixel_size(layout_.get(), &logicalWidth, nullptr);
      const int caretX = CursorLayoutX(Cursor());
      // Enough on both sides of the caret to fill the view, wherever it scrolls to.
      const bool leftCovered =
          caretX >= width ||
          (BaseDirection() == PANGO_DIRECTION_LTR ? sliceFrom_ == 0 : sliceTo_ == Text().Bytes());
      const bool rightCovered =
          logicalWidth - caretX >= width ||
          (BaseDirection() == PANGO_DIRECTION_LTR ? sliceTo_ == Text().Bytes() : sliceFrom_ == 0);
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
      const bool ltr = BaseDirection() == PANGO_DIRECTION_LTR;
      scroll_ = CursorLayoutX(Cursor()) - (viewAfterCaret == ltr ? 0 : width);
    }
  }
  int logicalWidth = 0;
  pango_layout_get_pixel_size(layout_.get(), &logicalWidth, nullptr);
  const bool ltr = BaseDirection() == PANGO_DIRECTION_LTR;
  const bool startsText = sliceFrom_ == 0;
  const bool endsText = sliceTo_ == Text().Bytes();
  const bool leftClosed = ltr ? startsText : endsText;
  const bool rightClosed = ltr ? endsText : startsText;
  if (leftClosed && rightClosed && logicalWidth <= width) {
    // A text shorter than the view stands where xalign puts it: at its start by default, the
    // left edge, or the right for RTL.
    const float align = ltr ? properties.xalign : 1.0F - properties.xalign;
    scroll_ = -static_cast<int>(static_cast<float>(width - logicalWidth) * align);
  } else {
    if (rightClosed) {
      scroll_ = std::min(scroll_, logicalWidth - width);
    }
    if (leftClosed) {
      scroll_ = std::max(scroll_, 0);
    }
    const int caretX = CursorLayoutX(Cursor());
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
  NotifyScroll();
}

int EntryWidget::LeadingEdge(std::size_t byte) const {
  PangoRectangle pos{};
  pango_layout_index_to_pos(layout_.get(), LayoutIndex(byte), &pos);
  return std::min(pos.x, pos.x + pos.width);
}

std::size_t EntryWidget::ByteAtX(int windowX) {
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
int EntryWidget::TextTopY() {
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

int EntryWidget::CaretWindowX(std::size_t byte, bool weak) const {
  return GeometryNow().text.x + CursorLayoutX(byte, weak) - scroll_;
}

}  // namespace numora::forms
