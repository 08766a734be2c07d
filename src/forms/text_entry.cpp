// The entry itself: the GObject class, keys, mouse, focus, the input method, drawing and
// GtkEditable, on top of the parts in text_entry_private.hpp.
#include "forms/text_entry.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "forms/text_entry_private.hpp"

// The GObject boilerplate wants C names; everything else lives in the namespace below.
struct NumoraTextEntry;
struct NumoraTextEntryClass {
  GtkWidgetClass parent_class;
};

namespace numora::forms {
class TextEntryImpl;
}

struct NumoraTextEntry {
  GtkWidget parent_instance;
  numora::forms::TextEntryImpl* impl;
};

extern "C" {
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
constexpr guint kAutoscrollMs = 50;
constexpr int kAutoscrollPixelsPerCharacter = 8;

}  // namespace

TextEntryImpl& EntryOf(GtkWidget* widget) {
  return *reinterpret_cast<NumoraTextEntry*>(widget)->impl;
}

TextEntryImpl::TextEntryImpl(GtkWidget* owner) : widget(owner), im_(gtk_im_multicontext_new()) {}

TextEntryImpl::~TextEntryImpl() {
  StopBlink();
  StopAutoscroll();
  if (preeditAttrs_ != nullptr) {
    pango_attr_list_unref(preeditAttrs_);
  }
}

void TextEntryImpl::QueueRedraw() {
  gtk_widget_queue_draw(widget);
}

void TextEntryImpl::QueueCaretRedraw() {
  if (!gtk_widget_is_drawable(widget) || layout_ == nullptr) {
    return;
  }
  const Geometry g = GeometryNow();
  if (overwrite_) {
    // The block caret is a character wide.
    gdk_window_invalidate_rect(gtk_widget_get_window(widget), &g.inner, FALSE);
    return;
  }
  // The caret (both halves of a split one) and its direction hooks reach a few pixels aside.
  for (const bool weak : {false, true}) {
    const int x = CaretWindowX(cursor_, weak);
    const GdkRectangle caret{x - 4, g.inner.y, 9, g.inner.height};
    gdk_window_invalidate_rect(gtk_widget_get_window(widget), &caret, FALSE);
  }
}

void TextEntryImpl::StopAutoscroll() {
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

BlinkSettings BlinkOf(GtkWidget* widget) {
  BlinkSettings s;
  gboolean blink = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time",
               &s.time, "gtk-cursor-blink-timeout", &s.timeout, nullptr);
  s.blink = blink != FALSE && s.time > 0;
  return s;
}

}  // namespace

// As the toolkit's entry blinks: a full cycle after the last action, then off for a third and on
// for two thirds; the time blinked counts whole cycles, and blinking stops, caret shown, once it
// exceeds gtk-cursor-blink-timeout.
gboolean TextEntryImpl::OnBlink(gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  const BlinkSettings s = BlinkOf(self.widget);
  self.blinkTimer_ = 0;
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
    self.blinkSpent_ += static_cast<guint>(s.time);
  }
  self.QueueCaretRedraw();
  const int phase = self.caretOn_ ? s.time * kBlinkOnThirds / 3 : s.time * (3 - kBlinkOnThirds) / 3;
  self.blinkTimer_ = g_timeout_add(static_cast<guint>(std::max(phase, 1)), OnBlink, data);
  return FALSE;
}

void TextEntryImpl::StopBlink() {
  if (blinkTimer_ != 0) {
    g_source_remove(blinkTimer_);
    blinkTimer_ = 0;
  }
}

void TextEntryImpl::RestartBlink() {
  StopBlink();
  if (!caretOn_) {
    caretOn_ = true;
    QueueCaretRedraw();
  }
  blinkSpent_ = 0;
  if (!gtk_widget_has_focus(widget) || !editable_ || HasSelection()) {
    return;
  }
  const BlinkSettings s = BlinkOf(widget);
  if (s.blink) {
    blinkTimer_ = g_timeout_add(static_cast<guint>(s.time), OnBlink, this);
  }
}

// ---- Input method

void TextEntryImpl::UpdateImLocation() {
  if (im_ == nullptr || layout_ == nullptr) {
    return;
  }
  const Geometry g = GeometryNow();
  GdkRectangle area{CaretWindowX(cursor_), g.text.y, 0, g.text.height};
  gtk_im_context_set_cursor_location(im_.get(), &area);
}

void TextEntryImpl::SetPreedit(std::string_view utf8, PangoAttrList* attrs, int cursor) {
  if (preeditAttrs_ != nullptr) {
    pango_attr_list_unref(preeditAttrs_);
  }
  preedit_ = IsValidUtf8(utf8) ? utf8 : "";
  preeditAttrs_ = attrs;
  // Input methods report cursors past the preedit's end (cyrillic_translit: 2 in one character).
  const auto chars = static_cast<int>(CountChars(preedit_));
  preeditCursor_ = std::clamp(cursor, 0, chars);
  Invalidate();
  UpdateViewWhenRealized();
  QueueRedraw();
}

void TextEntryImpl::ResetIm() {
  if (needImReset_) {
    needImReset_ = false;
    gtk_im_context_reset(im_.get());
  }
}

void TextEntryImpl::SetEditable(bool editable) {
  if (editable_ == editable) {
    return;
  }
  const bool focused = gtk_widget_has_focus(widget) != FALSE;
  if (!editable) {
    // What the input method was composing goes; it no longer hears from this entry.
    ResetIm();
    if (focused) {
      gtk_im_context_focus_out(im_.get());
    }
    SetPreedit("", nullptr, 0);
  }
  editable_ = editable;
  if (editable && focused) {
    gtk_im_context_focus_in(im_.get());
  }
  RestartBlink();
  QueueRedraw();
}

namespace {

void SetBackground(GtkWidget* widget) {
  if (gtk_widget_get_realized(widget) != FALSE) {
    GtkStyle* style = Look(widget);
    gdk_window_set_background(gtk_widget_get_window(widget),
                              &style->base[gtk_widget_get_state(widget)]);
  }
}

void DrawText(TextEntryImpl& self, cairo_t* cr, const Geometry& g) {
  GtkWidget* widget = self.widget;
  GtkStyle* style = Look(widget);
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

void DrawBlockCaret(TextEntryImpl& self, const GdkRectangle& area, const Geometry& g,
                    const PangoRectangle& pos, bool atLineEnd) {
  GtkWidget* widget = self.widget;
  PangoLayout* layout = self.Layout();
  const int x = g.text.x - self.Scroll();
  const int y = self.TextTopY();
  const GdkRectangle block{PANGO_PIXELS(pos.x) + x, PANGO_PIXELS(pos.y) + y,
                           PANGO_PIXELS(pos.width), PANGO_PIXELS(pos.height)};
  GdkColor* colour = nullptr;
  gtk_widget_style_get(widget, "cursor-color", &colour, nullptr);
  GtkStyle* style = Look(widget);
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

void DrawCaret(TextEntryImpl& self, const GdkRectangle& area, const Geometry& g, std::size_t at,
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

// GTK looks a key up in its bindings by the keyboard's map, which GDK reads from the server the
// first time anyone asks: the map, its names and three modifier atoms, five round trips that over
// a slow link would hold up the first key typed. The toolkit's entry has them asked as it draws
// its first caret; ours asks once it has drawn itself with the focus, at low priority, while the
// user is still looking.
gboolean ReadKeymap(gpointer display) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(GDK_DISPLAY_OBJECT(display)),
                                    GDK_space, &keys, &count);
  g_free(keys);
  return G_SOURCE_REMOVE;
}

void ReadKeymapAfterDrawing(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  constexpr const char* kAsked = "numora-keymap-asked";
  if (g_object_get_data(G_OBJECT(display), kAsked) == nullptr) {
    g_object_set_data(G_OBJECT(display), kAsked, GINT_TO_POINTER(1));
    g_idle_add_full(G_PRIORITY_LOW, ReadKeymap, g_object_ref(display), g_object_unref);
  }
}

gboolean Expose(GtkWidget* widget, GdkEventExpose* event) {
  if (event->window != gtk_widget_get_window(widget)) {
    return FALSE;
  }
  TextEntryImpl& self = EntryOf(widget);
  const Geometry g = self.GeometryNow();
  GtkStyle* style = Look(widget);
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
  gtk_paint_shadow(style, event->window, frame, GTK_SHADOW_IN, &event->area, widget, "entry", inset,
                   inset, allocation.width - 2 * inset, g.frameHeight - 2 * inset);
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
  if (gtk_widget_has_focus(widget) != FALSE) {
    ReadKeymapAfterDrawing(widget);  // the window is on the screen, and keys come here
  }
  if (self.DropCaretShown()) {
    DrawCaret(self, event->area, g, self.DropAt(), false);
  }
  return FALSE;
}

// ---- Mouse

// Extends the selection to the pointer, by characters, words or all, as the click began.
void SelectTo(TextEntryImpl& self, std::size_t at) {
  if (self.pointer.unit == 3) {
    return;
  }
  if (self.pointer.unit == 2) {
    const std::size_t start =
        self.Backward(self.text.NextChar(at), TextEntryImpl::Unit::kWordStart);
    const std::size_t end = self.Forward(self.text.PrevChar(at), TextEntryImpl::Unit::kWordEnd);
    if (at < self.pointer.origin) {
      self.Select(self.pointer.originEnd, std::min(start, at));
    } else {
      self.Select(self.pointer.origin, std::max(end, at));
    }
    return;
  }
  self.Select(self.pointer.origin, at);
}

gboolean OnAutoscroll(gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  // The pointer is beyond an edge: the selection grows that way, faster the further out it is.
  const Geometry g = self.GeometryNow();
  const bool left = self.pointer.x < g.text.x;
  const int beyond = left ? g.text.x - self.pointer.x : self.pointer.x - (g.text.x + g.text.width);
  std::size_t at = self.Cursor();
  for (int step = 0; step <= beyond / kAutoscrollPixelsPerCharacter; ++step) {
    at = left ? self.Backward(at, TextEntryImpl::Unit::kCluster)
              : self.Forward(at, TextEntryImpl::Unit::kCluster);
  }
  SelectTo(self, at);
  return TRUE;
}

// A double click selects from the word edge before the press to the one after it, whichever kind
// of edge each is (the toolkit entry's rule: a press after "Hello" in "Hello, world" takes
// "Hello, "), with the caret at the end.
void SelectWordAt(TextEntryImpl& self, std::size_t at) {
  const std::size_t start = at == 0 ? 0 : self.Backward(at, TextEntryImpl::Unit::kWordEdge);
  const std::size_t end =
      at >= self.text.Bytes() ? at : self.Forward(at, TextEntryImpl::Unit::kWordEdge);
  self.Select(start, end);
}

gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event) {
  TextEntryImpl& self = EntryOf(widget);
  if (event->window != gtk_widget_get_window(widget)) {
    return FALSE;
  }
  self.ResetIm();
  if (gtk_widget_has_focus(widget) == FALSE) {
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
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if ((event->state & GDK_SHIFT_MASK) != 0) {
        self.pointer.unit = 1;
        self.pointer.origin = self.HasSelection() ? self.Bound() : self.Cursor();
        self.pointer.selecting = true;
        SelectTo(self, at);
      } else if (self.HasSelection() && at >= self.SelectionStart() && at <= self.SelectionEnd()) {
        // Perhaps the start of a drag of the selection; a plain click ends it on release.
        self.pointer.mayDrag = true;
        self.pointer.pressX = x;
        self.pointer.pressY = static_cast<int>(event->y);
      } else {
        self.pointer.unit = 1;
        self.pointer.origin = at;
        self.pointer.selecting = true;
        self.Select(at, at);
      }
      break;
    case GDK_2BUTTON_PRESS:
      self.pointer.mayDrag = false;
      self.pointer.unit = 2;
      SelectWordAt(self, at);
      self.pointer.origin = self.SelectionStart();
      self.pointer.originEnd = self.SelectionEnd();
      self.pointer.selecting = true;
      break;
    case GDK_3BUTTON_PRESS:
      self.pointer.mayDrag = false;
      self.pointer.unit = 3;
      SelectLine(self);
      self.pointer.selecting = true;
      break;
    default:
      break;
  }
  return TRUE;
}

gboolean ButtonRelease(GtkWidget* widget, GdkEventButton* event) {
  TextEntryImpl& self = EntryOf(widget);
  if (event->button != 1) {
    return FALSE;
  }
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
  TextEntryImpl& self = EntryOf(widget);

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
  const Geometry g = self.GeometryNow();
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

// ---- Focus, keys and the input method

// Keys go through GTK's bindings, as the toolkit entry's keys do, so that key themes and a user's
// rc bindings reach them. GTK picks a widget's bindings by its paths and by the names of its class
// and its ancestors ("class \"GtkEntry\" binding ..."); ours is not a GtkEntry, so the bindings
// written for GtkEntry (its defaults, key themes, ~/.gtkrc-2.0) never match it. A GtkEntry that
// stands in for ours, never shown, is asked what those bindings say, and the action signals they
// emit on it are sent on to ours: the toolkit's own lookup, with its priorities, decides. Ours is
// asked first, so bindings written for our class name or our widget path come first, as a
// subclass's would.
bool ActivateBindings(GtkWidget* widget, GdkEventKey* event) {
  if (gtk_bindings_activate_event(GTK_OBJECT(widget), event) != FALSE) {
    return true;
  }
  // Key releases are not put to it: neither GtkEntry nor a key theme binds one, and a Ctrl+Shift+U
  // code typed in the running program lost its preedit when they were.
  GtkWidget* standIn = EntryOf(widget).BindingStandIn();
  return standIn != nullptr && event->type == GDK_KEY_PRESS &&
         gtk_bindings_activate_event(GTK_OBJECT(standIn), event) != FALSE;
}

bool IsEnter(guint keyval) {
  return keyval == GDK_Return || keyval == GDK_KP_Enter || keyval == GDK_ISO_Enter;
}

gboolean KeyPress(GtkWidget* widget, GdkEventKey* event) {
  TextEntryImpl& self = EntryOf(widget);
  self.RestartBlink();
  // The input method first: typed text arrives through "commit".
  if (self.Editable() && gtk_im_context_filter_keypress(self.Im(), event) != FALSE) {
    self.ImTookKey();
    return TRUE;
  }
  if (IsEnter(event->keyval) || event->keyval == GDK_Escape) {
    self.ResetIm();
  }
  if (ActivateBindings(widget, event)) {
    return TRUE;
  }
  if (!self.Editable() && event->length > 0) {
    gtk_widget_error_bell(widget);
  }
  return FALSE;
}

gboolean KeyRelease(GtkWidget* widget, GdkEventKey* event) {
  TextEntryImpl& self = EntryOf(widget);
  if (self.Editable() && gtk_im_context_filter_keypress(self.Im(), event) != FALSE) {
    self.ImTookKey();
    return TRUE;
  }
  return ActivateBindings(widget, event) ? TRUE : FALSE;
}

gboolean FocusIn(GtkWidget* widget, GdkEventFocus* /*event*/) {
  TextEntryImpl& self = EntryOf(widget);
  if (self.Editable()) {
    gtk_im_context_focus_in(self.Im());
  }
  self.RestartBlink();
  self.QueueRedraw();
  return FALSE;
}

gboolean FocusOut(GtkWidget* widget, GdkEventFocus* /*event*/) {
  TextEntryImpl& self = EntryOf(widget);
  gtk_im_context_focus_out(self.Im());
  self.StopBlink();
  self.QueueRedraw();
  return FALSE;
}

void GrabFocus(GtkWidget* widget) {
  TextEntryImpl& self = EntryOf(widget);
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
  EnterText(*static_cast<TextEntryImpl*>(data), text);
}

void OnPreeditChanged(GtkIMContext* context, gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  gchar* text = nullptr;
  PangoAttrList* attrs = nullptr;
  gint cursor = 0;
  gtk_im_context_get_preedit_string(context, &text, &attrs, &cursor);
  self.SetPreedit(text != nullptr ? text : "", attrs, cursor);
  g_free(text);
}

gboolean OnRetrieveSurrounding(GtkIMContext* context, gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  // A few hundred characters around the caret are all any input method looks at.
  std::size_t from = self.Cursor();
  std::size_t to = self.Cursor();
  for (std::size_t n = 0; n < kSliceChars; ++n) {
    from = self.text.PrevChar(from);
    to = self.text.NextChar(to);
  }
  const std::string around = self.text.Copy(from, to);
  gtk_im_context_set_surrounding(context, around.data(), static_cast<gint>(around.size()),
                                 static_cast<gint>(self.Cursor() - from));
  return TRUE;
}

gboolean OnDeleteSurrounding(GtkIMContext* /*context*/, gint offset, gint chars, gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  if (!self.Editable()) {
    return TRUE;
  }
  const std::size_t caretChar = self.text.CharOfByte(self.Cursor());
  const auto first =
      static_cast<std::size_t>(std::max<long long>(0, static_cast<long long>(caretChar) + offset));
  const std::size_t from = self.text.ByteOfChar(first);
  const std::size_t to = self.text.ByteOfChar(first + static_cast<std::size_t>(std::max(chars, 0)));
  const TextEntryImpl::Change change(self);
  self.Erase(from, to);
  return TRUE;
}

// ---- Life cycle

void Realize(GtkWidget* widget) {
  gtk_widget_set_realized(widget, TRUE);
  TextEntryImpl& self = EntryOf(widget);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  const Geometry g = self.GeometryNow();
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
  FindLook(widget);
  self.Invalidate();  // the look may bring another frame width
  SetBackground(widget);
  gtk_im_context_set_client_window(self.Im(), window);
}

void Unrealize(GtkWidget* widget) {
  TextEntryImpl& self = EntryOf(widget);
  gtk_im_context_set_client_window(self.Im(), nullptr);
  ReleasePrimary(widget);
  ForgetLook(widget);
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->unrealize(widget);
  FindLook(widget);
}

void SizeRequest(GtkWidget* widget, GtkRequisition* requisition) {
  EntryOf(widget).RequestSize(requisition);
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  TextEntryImpl& self = EntryOf(widget);
  if (gtk_widget_get_realized(widget) != FALSE) {
    const Geometry g = self.GeometryNow();
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y + g.frameY,
                           allocation->width, g.frameHeight);
  }
  self.Invalidate();
  self.UpdateView();
}

void StyleSet(GtkWidget* widget, GtkStyle* previous) {
  FindLook(widget);
  EntryOf(widget).StyleChanged();
  SetBackground(widget);
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->style_set(widget, previous);
}

void StateChanged(GtkWidget* widget, GtkStateType /*previous*/) {
  SetBackground(widget);
  gtk_widget_queue_draw(widget);
}

void DirectionChanged(GtkWidget* widget, GtkTextDirection previous) {
  EntryOf(widget).StyleChanged();
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->direction_changed(widget, previous);
}

gboolean PopupMenuSignal(GtkWidget* widget) {
  RequestMenu(widget, 0, gtk_get_current_event_time());
  return TRUE;
}

void Finalize(GObject* object) {
  auto* entry = reinterpret_cast<NumoraTextEntry*>(object);
  delete entry->impl;
  entry->impl = nullptr;
  G_OBJECT_CLASS(numora_text_entry_parent_class)->finalize(object);
}

void Dispose(GObject* object) {
  auto* entry = reinterpret_cast<NumoraTextEntry*>(object);
  if (entry->impl != nullptr) {
    entry->impl->StopBlink();
    entry->impl->StopAutoscroll();
    if (GtkWidget* standIn = entry->impl->BindingStandIn()) {
      entry->impl->SetBindingStandIn(nullptr);
      gtk_widget_destroy(standIn);
      g_object_unref(standIn);
    }
  }
  G_OBJECT_CLASS(numora_text_entry_parent_class)->dispose(object);
}

// ---- GtkEditable: character offsets, -1 for the end; changes from code, not from the user,
// so they are not refused when read-only (the toolkit's entry does the same).

std::size_t ByteOfOffset(TextEntryImpl& self, gint offset) {
  return offset < 0 ? self.text.Bytes() : self.text.ByteOfChar(static_cast<std::size_t>(offset));
}

void EditableInsert(GtkEditable* editable, const gchar* text, gint length, gint* position) {
  TextEntryImpl& self = EntryOf(GTK_WIDGET(editable));
  const std::string_view bytes = length < 0
                                     ? std::string_view(text)
                                     : std::string_view(text, static_cast<std::size_t>(length));
  const std::size_t at = ByteOfOffset(self, position != nullptr ? *position : -1);
  const TextEntryImpl::Change change(self);
  if (self.Insert(at, bytes) && position != nullptr) {
    *position = static_cast<gint>(self.text.CharOfByte(at + bytes.size()));
  }
}

void EditableDelete(GtkEditable* editable, gint start, gint end) {
  TextEntryImpl& self = EntryOf(GTK_WIDGET(editable));
  const std::size_t from = ByteOfOffset(self, start);
  const std::size_t to = ByteOfOffset(self, end);
  const TextEntryImpl::Change change(self);
  self.Erase(std::min(from, to), std::max(from, to));
}

gchar* EditableChars(GtkEditable* editable, gint start, gint end) {
  TextEntryImpl& self = EntryOf(GTK_WIDGET(editable));
  const std::size_t from = ByteOfOffset(self, start);
  const std::size_t to = std::max(from, ByteOfOffset(self, end));
  const std::string copy = self.text.Copy(from, to);
  return g_strndup(copy.data(), copy.size());
}

void EditableSelect(GtkEditable* editable, gint start, gint end) {
  TextEntryImpl& self = EntryOf(GTK_WIDGET(editable));
  self.Select(ByteOfOffset(self, start), ByteOfOffset(self, end));
}

gboolean EditableSelection(GtkEditable* editable, gint* start, gint* end) {
  TextEntryImpl& self = EntryOf(GTK_WIDGET(editable));
  const auto from = static_cast<gint>(self.text.CharOfByte(self.SelectionStart()));
  const auto to = static_cast<gint>(self.text.CharOfByte(self.SelectionEnd()));
  if (start != nullptr) {
    *start = from;
  }
  if (end != nullptr) {
    *end = to;
  }
  return self.HasSelection() ? TRUE : FALSE;
}

void EditableSetPosition(GtkEditable* editable, gint position) {
  TextEntryImpl& self = EntryOf(GTK_WIDGET(editable));
  const std::size_t at = ByteOfOffset(self, position);
  self.Select(at, at);
}

gint EditableGetPosition(GtkEditable* editable) {
  TextEntryImpl& self = EntryOf(GTK_WIDGET(editable));
  return static_cast<gint>(self.text.CharOfByte(self.Cursor()));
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
  if (!EntryOf(widget).activatesDefault || !GTK_IS_WINDOW(toplevel)) {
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
  g_signal_new("populate-popup", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE,
               1, GTK_TYPE_MENU);
}

// What the stand-in's bindings emit on it goes to the entry instead.
template <class... Args>
void Forward(GtkWidget* standIn, const char* signal, gpointer entry, Args... args) {
  g_signal_stop_emission_by_name(standIn, signal);
  g_signal_emit_by_name(entry, signal, args...);
}

GtkWidget* NewBindingStandIn(GtkWidget* entry) {
  GtkWidget* standIn = gtk_entry_new();
  g_object_ref_sink(standIn);
  g_signal_connect(
      standIn, "move-cursor",
      G_CALLBACK(+[](GtkWidget* w, GtkMovementStep step, gint count, gboolean extend, gpointer to) {
        Forward(w, "move-cursor", to, step, count, extend);
      }),
      entry);
  g_signal_connect(standIn, "insert-at-cursor",
                   G_CALLBACK(+[](GtkWidget* w, const gchar* text, gpointer to) {
                     Forward(w, "insert-at-cursor", to, text);
                   }),
                   entry);
  g_signal_connect(standIn, "delete-from-cursor",
                   G_CALLBACK(+[](GtkWidget* w, GtkDeleteType type, gint count, gpointer to) {
                     Forward(w, "delete-from-cursor", to, type, count);
                   }),
                   entry);
  for (const char* signal : {"backspace", "cut-clipboard", "copy-clipboard", "paste-clipboard",
                             "toggle-overwrite", "activate"}) {
    g_signal_connect_data(standIn, signal, G_CALLBACK(+[](GtkWidget* w, gpointer to) {
                            // The signal's name, from the emission under way.
                            GSignalInvocationHint* hint = g_signal_get_invocation_hint(w);
                            Forward(w, g_signal_name(hint->signal_id), to);
                          }),
                          entry, nullptr, static_cast<GConnectFlags>(0));
  }
  g_signal_connect(standIn, "popup-menu", G_CALLBACK(+[](GtkWidget* w, gpointer to) -> gboolean {
                     g_signal_stop_emission_by_name(w, "popup-menu");
                     gboolean shown = FALSE;
                     g_signal_emit_by_name(to, "popup-menu", &shown);
                     return shown;
                   }),
                   entry);
  return standIn;
}

enum { kPropEditable = 1, kPropActivatesDefault };

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  TextEntryImpl& self = EntryOf(GTK_WIDGET(object));
  switch (id) {
    case kPropEditable:
      self.SetEditable(g_value_get_boolean(value) != FALSE);
      break;
    case kPropActivatesDefault:
      self.activatesDefault = g_value_get_boolean(value) != FALSE;
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  const TextEntryImpl& self = EntryOf(GTK_WIDGET(object));
  switch (id) {
    case kPropEditable:
      g_value_set_boolean(value, self.Editable() ? TRUE : FALSE);
      break;
    case kPropActivatesDefault:
      g_value_set_boolean(value, self.activatesDefault ? TRUE : FALSE);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

}  // namespace

GType TextEntryType() {
  return numora_text_entry_get_type();
}

GtkWidget* NewTextEntry() {
  return GTK_WIDGET(g_object_new(TextEntryType(), nullptr));
}

bool IsTextEntry(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_TYPE(widget, TextEntryType()) != FALSE;
}

std::string_view TextEntryText(GtkWidget* entry) {
  return EntryOf(entry).text.Contiguous();
}

const GapBuffer& TextEntryBuffer(GtkWidget* entry) {
  return EntryOf(entry).text;
}

bool TextEntrySetText(GtkWidget* entry, std::string_view text) {
  TextEntryImpl& self = EntryOf(entry);
  if (!IsValidUtf8(text)) {
    return false;
  }
  if (self.text.Bytes() == text.size() && self.text.Contiguous() == text) {
    return true;
  }
  const TextEntryImpl::Change change(self);
  self.Erase(0, self.text.Bytes());
  // The caret stays at the start, as the toolkit's entry leaves it.
  return self.Insert(0, text);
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
  TextEntryImpl& self = EntryOf(entry);
  // Only ever at character boundaries.
  const auto snap = [&](std::size_t at) {
    at = std::min(at, self.text.Bytes());
    while (at > 0 && at < self.text.Bytes() && !IsLeadByte(self.text.At(at))) {
      --at;
    }
    return at;
  };
  self.Select(snap(bound), snap(cursor));
}

bool TextEntryInsert(GtkWidget* entry, std::size_t at, std::string_view text) {
  TextEntryImpl& self = EntryOf(entry);
  if (!self.Editable() || !IsValidUtf8(text) || at > self.text.Bytes() ||
      (at < self.text.Bytes() && !IsLeadByte(self.text.At(at)))) {
    return false;
  }
  const TextEntryImpl::Change change(self);
  if (!self.Insert(at, text)) {
    return false;
  }
  self.Select(at + text.size(), at + text.size());
  return true;
}

void TextEntryDelete(GtkWidget* entry, std::size_t from, std::size_t to) {
  TextEntryImpl& self = EntryOf(entry);
  if (!self.Editable()) {
    return;
  }
  const TextEntryImpl::Change change(self);
  self.Erase(from, to);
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
  TextEntryImpl& self = EntryOf(entry);
  PangoLayout* layout = self.Layout();
  if (byte < self.SliceFrom() || byte >= self.SliceTo()) {
    return false;
  }
  PangoRectangle pos{};
  pango_layout_index_to_pos(layout, self.LayoutIndex(byte), &pos);
  const Geometry g = self.GeometryNow();
  box = {g.text.x - self.Scroll() + PANGO_PIXELS(std::min(pos.x, pos.x + pos.width)),
         self.TextTopY() + PANGO_PIXELS(pos.y), PANGO_PIXELS(std::abs(pos.width)),
         PANGO_PIXELS(pos.height)};
  return true;
}

GtkIMContext* TextEntryInputMethod(GtkWidget* entry) {
  return EntryOf(entry).Im();
}

std::size_t TextEntryByteAtX(GtkWidget* entry, int x) {
  return EntryOf(entry).ByteAtX(x);
}

std::pair<std::size_t, std::size_t> TextEntryLaidOut(GtkWidget* entry) {
  TextEntryImpl& self = EntryOf(entry);
  self.Layout();
  return {self.SliceFrom(), self.SliceTo()};
}

int TextEntryCaretX(GtkWidget* entry) {
  TextEntryImpl& self = EntryOf(entry);
  self.Layout();
  return self.CaretWindowX(self.Cursor());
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
  self->impl = new TextEntryImpl(widget);
  gtk_widget_set_can_focus(widget, TRUE);
  TextEntryImpl& impl = *self->impl;
  g_signal_connect(impl.Im(), "commit", G_CALLBACK(OnCommit), &impl);
  g_signal_connect(impl.Im(), "preedit-changed", G_CALLBACK(OnPreeditChanged), &impl);
  g_signal_connect(impl.Im(), "retrieve-surrounding", G_CALLBACK(OnRetrieveSurrounding), &impl);
  g_signal_connect(impl.Im(), "delete-surrounding", G_CALLBACK(OnDeleteSurrounding), &impl);
  MakeDropTarget(widget);
  impl.SetBindingStandIn(NewBindingStandIn(widget));
}

static void numora_text_entry_class_init(NumoraTextEntryClass* klass) {
  using namespace numora::forms;  // NOLINT: the handlers above
  // The toolkit entry's style properties (its inner border) are read for ours: its class must be
  // there for the style to know them.
  g_type_class_ref(GTK_TYPE_ENTRY);
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  objectClass->finalize = Finalize;
  objectClass->dispose = Dispose;
  GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
  widgetClass->realize = Realize;
  widgetClass->unrealize = Unrealize;
  widgetClass->size_request = SizeRequest;
  widgetClass->size_allocate = SizeAllocate;
  widgetClass->expose_event = Expose;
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
  widgetClass->get_accessible = NewTextEntryAccessible;
  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  g_object_class_install_property(
      objectClass, kPropEditable,
      g_param_spec_boolean("editable", "Editable", "Whether the text can be changed", TRUE,
                           G_PARAM_READWRITE));
  g_object_class_install_property(
      objectClass, kPropActivatesDefault,
      g_param_spec_boolean("activates-default", "Activates default",
                           "Whether Enter activates the window's default widget", FALSE,
                           G_PARAM_READWRITE));
  InstallActionSignals(G_OBJECT_CLASS_TYPE(klass), widgetClass);
}

static void numora_text_entry_editable_init(GtkEditableClass* iface) {
  using namespace numora::forms;  // NOLINT: the handlers above
  iface->do_insert_text = EditableInsert;
  iface->do_delete_text = EditableDelete;
  iface->get_chars = EditableChars;
  iface->set_selection_bounds = EditableSelect;
  iface->get_selection_bounds = EditableSelection;
  iface->set_position = EditableSetPosition;
  iface->get_position = EditableGetPosition;
}

}  // extern "C"
