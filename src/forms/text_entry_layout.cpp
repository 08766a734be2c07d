// The entry's looks and geometry: the style the theme gives a toolkit entry, the frame and the
// text area it makes, and the size asked for; what the view is handed of them.
#include <string>
#include <utility>

#include "forms/text_entry_private.hpp"

namespace numora::forms {

namespace {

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
  GeometryChanged();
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

const Geometry& EntryWidget::GeometryNow() {
  if (!view_.GeometryKnown()) {
    view_.SetGeometry(MeasureGeometry());
  }
  return view_.Frame();
}

Geometry EntryWidget::MeasureGeometry() const {
  // The frame keeps the height asked for (the size request, or the one set on the widget) and
  // is centred in what the container gives, as the toolkit's entry is.
  GtkRequisition requisition{};
  gtk_widget_get_child_requisition(widget, &requisition);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  Geometry g;
  g.frameWidth = allocation.width;
  g.frameHeight = requisition.height;
  g.frameY = (allocation.height - requisition.height) / 2;
  const int focus = OuterFocusWidth(widget);
  const int xBorder = FrameX() + focus;
  const int yBorder = FrameY() + focus;
  g.inner = {xBorder, yBorder, std::max(0, allocation.width - 2 * xBorder),
             std::max(0, g.frameHeight - 2 * yBorder)};
  const GtkBorder border = InnerBorder(widget);
  g.text = {g.inner.x + border.left, g.inner.y + border.top,
            std::max(1, g.inner.width - border.left - border.right),
            std::max(1, g.inner.height - border.top - border.bottom)};
  return g;
}

void EntryWidget::RequestSize(GtkRequisition* requisition) {
  GeometryChanged();  // the frame keeps the height asked for here
  PangoContext* context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics* metrics = pango_context_get_metrics(
      context, gtk_widget_get_style(widget)->font_desc, pango_context_get_language(context));
  const int ascent = pango_font_metrics_get_ascent(metrics);
  const int descent = pango_font_metrics_get_descent(metrics);
  view_.SetMetrics(ascent, descent);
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
      PANGO_PIXELS(ascent + descent) + 2 * (FrameY() + focus) + border.top + border.bottom;
}

void EntryWidget::StyleChanged() {
  view_.Forget();
  GeometryChanged();
  gtk_widget_queue_resize(widget);
}

void EntryWidget::TakeDirection() {
  view_.SetFallbackDirection(gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL
                                 ? PANGO_DIRECTION_RTL
                                 : PANGO_DIRECTION_LTR);
}

void EntryWidget::DirectionChanged() {
  TakeDirection();
  StyleChanged();
}

}  // namespace numora::forms
