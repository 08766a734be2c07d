// The entry's drawing: the frame as the theme draws a toolkit entry's, the text with its
// selection, and the caret (a line, a split pair, or the overwrite block) and the drop caret.
#include <algorithm>

#include "forms/text_entry_private.hpp"

namespace numora::forms {

void SetBackground(GtkWidget* widget) {
  if (gtk_widget_get_realized(widget) != FALSE) {
    GtkStyle* style = EntryOf(widget).Look();
    gdk_window_set_background(gtk_widget_get_window(widget),
                              &style->base[gtk_widget_get_state(widget)]);
  }
}

namespace {

void DrawText(EntryWidget& self, cairo_t* cr, const Geometry& g) {
  GtkWidget* widget = self.widget;
  GtkStyle* style = EntryOf(widget).Look();
  PangoLayout* layout = self.Layout();
  const int x = g.text.x - self.Scroll();
  const int y = self.TextTopY();
  cairo_save(cr);
  cairo_rectangle(cr, g.inner.x, g.inner.y, g.inner.width, g.inner.height);
  cairo_clip(cr);
  gdk_cairo_set_source_color(cr, &style->text[gtk_widget_get_state(widget)]);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  if (self.HasSelection() && self.SelectionEnd() > self.SliceFrom() &&
      self.SelectionStart() < self.SliceTo()) {
    const GtkStateType selected =
        gtk_widget_has_focus(widget) != FALSE ? GTK_STATE_SELECTED : GTK_STATE_ACTIVE;
    gint* ranges = nullptr;
    gint count = 0;
    pango_layout_line_get_x_ranges(pango_layout_get_line_readonly(layout, 0),
                                   self.LayoutIndex(self.SelectionStart()),
                                   self.LayoutIndex(self.SelectionEnd()), &ranges, &count);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      const int left = x + PANGO_PIXELS(ranges[2 * i]);
      const int right = x + PANGO_PIXELS(ranges[2 * i + 1]);
      cairo_rectangle(cr, left, y, right - left, logical.height);
    }
    g_free(ranges);
    cairo_clip(cr);
    gdk_cairo_set_source_color(cr, &style->base[selected]);
    cairo_paint(cr);
    gdk_cairo_set_source_color(cr, &style->text[selected]);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_restore(cr);
}

// Where the overwrite caret goes, in layout units, as the toolkit's entry places its block: over
// the character at `index` (readable, drawn inverse), or at the line's end a character's width
// wide; false where a plain caret is drawn instead (a zero-width character inside the line, or a
// split caret, where the next character may land either side).
bool BlockCaret(PangoLayout* layout, int index, PangoRectangle& pos, bool& atLineEnd) {
  pango_layout_index_to_pos(layout, index, &pos);
  atLineEnd = false;
  if (pos.width != 0) {
    if (pos.width < 0) {
      pos.x += pos.width;
      pos.width = -pos.width;
    }
    return true;
  }
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  const char* text = pango_layout_get_text(layout);
  if (index < line->start_index + line->length &&
      g_utf8_next_char(text + index) - text != line->start_index + line->length) {
    return false;
  }
  PangoRectangle strong{};
  PangoRectangle weak{};
  pango_layout_get_cursor_pos(layout, index, &strong, &weak);
  if (strong.x != weak.x) {
    return false;
  }
  bool rtl = false;
  if (line->length > 0) {
    const auto* run = line->runs != nullptr
                          ? static_cast<PangoGlyphItem*>(g_slist_last(line->runs)->data)
                          : nullptr;
    rtl = run != nullptr && run->item->analysis.level % 2 != 0;
    if (rtl) {
      // At the end of a right-to-left line the block goes left of the last character.
      const auto before = static_cast<int>(g_utf8_prev_char(text + index) - text);
      int left = 0;
      int right = 0;
      pango_layout_line_index_to_x(line, before, FALSE, &left);
      pango_layout_line_index_to_x(line, before, TRUE, &right);
      PangoRectangle extents{};
      pango_layout_line_get_extents(line, nullptr, &extents);
      pos.x = std::min(left, right) + extents.x;
    }
  } else {
    rtl = pango_context_get_base_dir(pango_layout_get_context(layout)) == PANGO_DIRECTION_RTL;
  }
  PangoContext* context = pango_layout_get_context(layout);
  const PangoFontDescription* font = pango_layout_get_font_description(layout);
  PangoFontMetrics* metrics = pango_context_get_metrics(
      context, font != nullptr ? font : pango_context_get_font_description(context), nullptr);
  pos.width = pango_font_metrics_get_approximate_char_width(metrics);
  pango_font_metrics_unref(metrics);
  if (rtl) {
    pos.x -= pos.width - 1;
  }
  atLineEnd = true;
  return pos.x + pos.width > 0;
}

void DrawBlockCaret(EntryWidget& self, const GdkRectangle& area, const Geometry& g,
                    const PangoRectangle& pos, bool atLineEnd) {
  GtkWidget* widget = self.widget;
  PangoLayout* layout = self.Layout();
  const int x = g.text.x - self.Scroll();
  const int y = self.TextTopY();
  const GdkRectangle block{PANGO_PIXELS(pos.x) + x, PANGO_PIXELS(pos.y) + y,
                           PANGO_PIXELS(pos.width), PANGO_PIXELS(pos.height)};
  GdkColor* colour = nullptr;
  gtk_widget_style_get(widget, "cursor-color", &colour, nullptr);
  GtkStyle* style = EntryOf(widget).Look();
  cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(widget));
  gdk_cairo_rectangle(cr, &area);
  cairo_clip(cr);
  gdk_cairo_set_source_color(cr, colour != nullptr ? colour : &style->text[GTK_STATE_NORMAL]);
  gdk_cairo_rectangle(cr, &block);
  cairo_fill(cr);
  if (!atLineEnd) {
    // The character under the block, in the background's colour.
    gdk_cairo_rectangle(cr, &block);
    cairo_clip(cr);
    cairo_move_to(cr, x, y);
    gdk_cairo_set_source_color(cr, &style->base[gtk_widget_get_state(widget)]);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_destroy(cr);
  if (colour != nullptr) {
    gdk_color_free(colour);
  }
}

void DrawCaret(EntryWidget& self, const GdkRectangle& area, const Geometry& g, std::size_t at,
               bool primary) {
  GtkWidget* widget = self.widget;
  PangoLayout* layout = self.Layout();
  const int x = self.CaretWindowX(at);
  if (self.Overwrite() && primary) {
    PangoRectangle pos{};
    bool atLineEnd = false;
    if (BlockCaret(layout, self.CaretLayoutIndex(at), pos, atLineEnd)) {
      DrawBlockCaret(self, area, g, pos, atLineEnd);
      return;
    }
  }
  GdkRectangle location{x, g.text.y, 0, g.text.height};
  const bool rtl = self.BaseDirection() == PANGO_DIRECTION_RTL;
  const GtkTextDirection direction = rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
  // Where text of both directions meets, the caret splits in two, each with a hook showing the
  // direction in which the next character goes (unless the desktop says otherwise).
  gboolean split = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-split-cursor", &split, nullptr);
  const int weakX = self.CaretWindowX(at, true);
  const bool twoCarets = primary && split != FALSE && weakX != x;
  gtk_draw_insertion_cursor(widget, gtk_widget_get_window(widget), &area, &location,
                            primary ? TRUE : FALSE, direction, twoCarets ? TRUE : FALSE);
  if (twoCarets) {
    GdkRectangle weak{weakX, g.text.y, 0, g.text.height};
    gtk_draw_insertion_cursor(widget, gtk_widget_get_window(widget), &area, &weak, FALSE,
                              rtl ? GTK_TEXT_DIR_LTR : GTK_TEXT_DIR_RTL, TRUE);
  }
}

}  // namespace

gboolean Draw(GtkWidget* widget, GdkEventExpose* event) {
  if (event->window != gtk_widget_get_window(widget)) {
    return FALSE;
  }
  EntryWidget& self = EntryOf(widget);
  const Geometry g = self.GeometryNow();
  GtkStyle* style = self.Look();
  const GtkStateType state = gtk_widget_get_state(widget);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  const int focusWidth = OuterFocusWidth(widget);
  const bool outerFocus = gtk_widget_has_focus(widget) != FALSE && focusWidth > 0;
  const int inset = outerFocus ? focusWidth : 0;
  // Themes that ask for it (the entry's state-hint) light the frame while the entry has focus.
  gboolean stateHint = FALSE;
  gtk_style_get(style, GTK_TYPE_ENTRY, "state-hint", &stateHint, nullptr);
  const GtkStateType frame = stateHint == FALSE             ? GTK_STATE_NORMAL
                             : gtk_widget_has_focus(widget) ? GTK_STATE_ACTIVE
                                                            : state;
  if (self.properties.hasFrame) {
    gtk_paint_shadow(style, event->window, frame, GTK_SHADOW_IN, &event->area, widget, "entry",
                     inset, inset, allocation.width - 2 * inset, g.frameHeight - 2 * inset);
  }
  if (outerFocus) {
    gtk_paint_focus(style, event->window, state, &event->area, widget, "entry", 0, 0,
                    allocation.width, g.frameHeight);
  }
  // The toolkit's entry draws its text on a window of its own inside the frame, over whatever the
  // frame drew there (Clearlooks fills it white, whatever the state): the background goes last.
  gtk_paint_flat_box(style, event->window, state, GTK_SHADOW_NONE, &event->area, widget, "entry_bg",
                     g.inner.x, g.inner.y, g.inner.width, g.inner.height);
  cairo_t* cr = gdk_cairo_create(event->window);
  gdk_cairo_region(cr, event->region);
  cairo_clip(cr);
  DrawText(self, cr, g);
  cairo_destroy(cr);
  if (gtk_widget_has_focus(widget) != FALSE && !self.HasSelection() && self.CaretShown()) {
    DrawCaret(self, event->area, g, self.Cursor(), true);
  }
  if (self.DropCaretShown()) {
    DrawCaret(self, event->area, g, self.DropAt(), false);
  }
  return FALSE;
}
}  // namespace numora::forms
