// The entry as a screen reader sees it: AtkText, AtkEditableText and AtkAction over the gap
// buffer. Ranges are read straight from the buffer; nothing copies the whole text unless asked for
// all of it. Any process on the accessibility bus may call these with any arguments, so every
// offset is clamped to the text and every answer costs at most the slice laid out plus what it
// returns: nothing walks the text character by character.
//
// The type derives at run time from whatever accessible the toolkit's module makes for a plain
// widget (gail's, when loaded), so states, relations and the component come from there. Words,
// sentences and attributes are gail's own (its text utility library), so a reader hears our entry
// as it hears the toolkit's.
//
// It hears of changes as any GtkEditable's watcher does: "insert-text" and "delete-text", and the
// notifications of "cursor-position" and "selection-bound"; it reads through text_entry.hpp and
// text_entry_accessible.hpp only.
#include <atk/atk.h>
#include <gtk/gtk.h>
#include <libgail-util/gailmisc.h>
#include <libgail-util/gailtextutil.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "forms/text_entry_accessible.hpp"

#include "forms/gap_buffer.hpp"
#include "forms/gobject_ptr.hpp"
#include "forms/text_entry.hpp"

namespace numora::forms {

namespace {

AtkObjectClass* parentClass = nullptr;

GtkWidget* WidgetOf(gpointer accessible) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  return widget != nullptr && IsTextEntry(widget) ? widget : nullptr;
}

// Character offsets to byte offsets. A place (the caret, a selection's end, an insertion): -1,
// any other negative number or one past the end means the end, as in the toolkit's entry.
std::size_t ByteAt(GtkWidget* widget, gint offset) {
  const GapBuffer& text = TextEntryBuffer(widget);
  if (offset < 0 || static_cast<std::size_t>(offset) >= text.Chars()) {
    return text.Bytes();
  }
  return text.ByteOfChar(static_cast<std::size_t>(offset));
}

// A range's start: before the text means its start.
std::size_t StartByteAt(GtkWidget* widget, gint offset) {
  return ByteAt(widget, std::max(offset, 0));
}

gint CharAt(GtkWidget* widget, std::size_t byte) {
  return static_cast<gint>(TextEntryBuffer(widget).CharOfByte(byte));
}

// A copy of a range for a reader, or nullptr when memory cannot hold it: the reader gets nothing
// (an event carries no text) and the program goes on.
gchar* Range(GtkWidget* widget, std::size_t from, std::size_t to) {
  const GapBuffer& text = TextEntryBuffer(widget);
  const auto [first, second] = text.Pieces(from, to);
  auto* out = static_cast<gchar*>(g_try_malloc(first.size() + second.size() + 1));
  if (out == nullptr) {
    return nullptr;
  }
  std::copy(first.begin(), first.end(), out);
  std::copy(second.begin(), second.end(), out + first.size());
  out[first.size() + second.size()] = '\0';
  return out;
}

// While a change is told: the bridge to the accessibility bus reads the changed text from
// inside the signal and copies it again, more than once, into the message it sends, with
// allocations that end the program (or its connection to the bus) when they fail. So the event
// carries the text only when there is room for those copies too; otherwise it carries none.
bool tellingChange = false;
constexpr std::size_t kEventCopies = 4;

bool RoomForEvent(std::size_t bytes) {
  if (bytes > G_MAXSIZE / kEventCopies) {
    return false;
  }
  void* room = g_try_malloc(bytes * kEventCopies);
  g_free(room);
  return room != nullptr;
}

// ---- AtkText

gchar* GetText(AtkText* accessible, gint start, gint end) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr) {
    return nullptr;
  }
  const std::size_t from = StartByteAt(widget, start);
  const std::size_t to = std::max(from, ByteAt(widget, end));
  if (tellingChange && !RoomForEvent(to - from)) {
    return g_strdup("");
  }
  return Range(widget, from, to);
}

gunichar GetCharacterAtOffset(AtkText* accessible, gint offset) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr || offset < 0) {
    return 0;
  }
  const GapBuffer& text = TextEntryBuffer(widget);
  const std::size_t from = ByteAt(widget, offset);
  const auto [first, second] = text.Pieces(from, text.NextChar(from));
  std::string chr(first);
  chr += second;
  return chr.empty() ? 0 : g_utf8_get_char(chr.c_str());
}

gint GetCharacterCount(AtkText* accessible) {
  GtkWidget* widget = WidgetOf(accessible);
  return widget == nullptr ? 0 : static_cast<gint>(TextEntryBuffer(widget).Chars());
}

gint GetCaretOffset(AtkText* accessible) {
  GtkWidget* widget = WidgetOf(accessible);
  return widget == nullptr ? -1 : CharAt(widget, TextEntryCursor(widget));
}

gboolean SetCaretOffset(AtkText* accessible, gint offset) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr) {
    return FALSE;
  }
  const std::size_t at = ByteAt(widget, offset);
  TextEntrySelect(widget, at, at);
  return TRUE;
}

// Words and sentences are found by gail's text utility on a window of the text round the
// offset, widened while the unit found runs into a window edge inside the text, up to this
// many characters each way (beyond it, a word or sentence is cut at the window's edge).
constexpr std::size_t kFirstReach = 256;
constexpr std::size_t kMostReach = std::size_t{1} << 16;

gchar* GailUnit(GtkWidget* widget, GailOffsetType function, AtkTextBoundary boundary, gint offset,
                gint* start, gint* end) {
  const GapBuffer& text = TextEntryBuffer(widget);
  const std::size_t chars = text.Chars();
  const std::size_t at = text.CharOfByte(ByteAt(widget, offset));
  for (std::size_t reach = kFirstReach;; reach = std::min(reach * 4, kMostReach)) {
    const std::size_t first = at > reach ? at - reach : 0;
    const std::size_t last = std::min(chars, at + reach);
    gchar* window = Range(widget, text.ByteOfChar(first), text.ByteOfChar(last));
    if (window == nullptr) {
      return nullptr;
    }
    const GObjectPtr<GailTextUtil> util(gail_text_util_new());
    gail_text_util_text_setup(util.get(), window);
    g_free(window);
    gint from = 0;
    gint to = 0;
    gchar* found = gail_text_util_get_text(util.get(), nullptr, function, boundary,
                                           static_cast<gint>(at - first), &from, &to);
    const bool cut =
        (from == 0 && first > 0) || (static_cast<std::size_t>(to) == last - first && last < chars);
    if (!cut || reach == kMostReach) {
      *start = static_cast<gint>(first) + from;
      *end = static_cast<gint>(first) + to;
      return found;
    }
    g_free(found);
  }
}

// A character, or the one line, which is the whole text; the offset's own, the one before or
// the one after.
gchar* TextAround(AtkText* accessible, AtkTextBoundary boundary, gint offset, gint* start,
                  gint* end, GailOffsetType function) {
  GtkWidget* widget = WidgetOf(accessible);
  *start = *end = 0;
  if (widget == nullptr) {
    return nullptr;
  }
  if (boundary != ATK_TEXT_BOUNDARY_CHAR && boundary != ATK_TEXT_BOUNDARY_LINE_START &&
      boundary != ATK_TEXT_BOUNDARY_LINE_END) {
    return GailUnit(widget, function, boundary, offset, start, end);
  }
  const GapBuffer& text = TextEntryBuffer(widget);
  const std::size_t at = ByteAt(widget, offset);
  const bool chr = boundary == ATK_TEXT_BOUNDARY_CHAR;
  std::size_t from = chr ? at : 0;
  std::size_t to = chr ? text.NextChar(at) : text.Bytes();
  if (function == GAIL_AFTER_OFFSET) {
    from = to;
    to = chr ? text.NextChar(to) : to;
  } else if (function == GAIL_BEFORE_OFFSET) {
    to = from;
    from = chr ? text.PrevChar(from) : from;
  }
  *start = CharAt(widget, from);
  *end = CharAt(widget, to);
  return Range(widget, from, to);
}

gchar* GetTextAtOffset(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start,
                       gint* end) {
  return TextAround(accessible, boundary, offset, start, end, GAIL_AT_OFFSET);
}

gchar* GetTextAfterOffset(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start,
                          gint* end) {
  return TextAround(accessible, boundary, offset, start, end, GAIL_AFTER_OFFSET);
}

gchar* GetTextBeforeOffset(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start,
                           gint* end) {
  return TextAround(accessible, boundary, offset, start, end, GAIL_BEFORE_OFFSET);
}

gint GetNSelections(AtkText* accessible) {
  GtkWidget* widget = WidgetOf(accessible);
  return widget != nullptr && TextEntryCursor(widget) != TextEntrySelectionBound(widget) ? 1 : 0;
}

gchar* GetSelection(AtkText* accessible, gint number, gint* start, gint* end) {
  GtkWidget* widget = WidgetOf(accessible);
  *start = *end = 0;
  if (widget == nullptr || number != 0 || GetNSelections(accessible) == 0) {
    return nullptr;
  }
  const std::size_t from = std::min(TextEntryCursor(widget), TextEntrySelectionBound(widget));
  const std::size_t to = std::max(TextEntryCursor(widget), TextEntrySelectionBound(widget));
  *start = CharAt(widget, from);
  *end = CharAt(widget, to);
  return Range(widget, from, to);
}

gboolean SetSelection(AtkText* accessible, gint number, gint start, gint end) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr || number != 0) {
    return FALSE;
  }
  TextEntrySelect(widget, ByteAt(widget, start), ByteAt(widget, end));
  return TRUE;
}

gboolean AddSelection(AtkText* accessible, gint start, gint end) {
  return GetNSelections(accessible) == 0 ? SetSelection(accessible, 0, start, end) : FALSE;
}

gboolean RemoveSelection(AtkText* accessible, gint number) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr || number != 0 || GetNSelections(accessible) == 0) {
    return FALSE;
  }
  const std::size_t caret = TextEntryCursor(widget);
  TextEntrySelect(widget, caret, caret);
  return TRUE;
}

AtkAttributeSet* GetDefaultAttributes(AtkText* accessible) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr) {
    return nullptr;
  }
  // Before the entry is first laid out (built hidden), a layout of its font stands in.
  PangoLayout* layout = TextEntryViewOf(widget).Layout();
  GObjectPtr<PangoLayout> font;
  if (layout == nullptr) {
    font.reset(gtk_widget_create_pango_layout(widget, nullptr));
    layout = font.get();
  }
  return gail_misc_get_default_attributes(nullptr, layout, widget);
}

// The text has runs of its own only inside an input method's preedit; elsewhere one run spans
// it all, with the direction when it is right to left, as gail tells of the toolkit's entry.
AtkAttributeSet* GetRunAttributes(AtkText* accessible, gint offset, gint* start, gint* end) {
  GtkWidget* widget = WidgetOf(accessible);
  *start = *end = 0;
  if (widget == nullptr) {
    return nullptr;
  }
  AtkAttributeSet* set = nullptr;
  const GtkTextDirection direction = gtk_widget_get_direction(widget);
  if (direction == GTK_TEXT_DIR_RTL) {
    set = gail_misc_add_attribute(
        set, ATK_TEXT_ATTR_DIRECTION,
        g_strdup(atk_text_attribute_get_value(ATK_TEXT_ATTR_DIRECTION, direction)));
  }
  *end = static_cast<gint>(TextEntryBuffer(widget).Chars());
  const TextEntryView& view = TextEntryViewOf(widget);
  PangoLayout* layout = view.Layout();
  if (view.Preedit().empty() || layout == nullptr) {
    return set;
  }
  // Inside the slice the layout's own runs (the preedit's), their ends in the slice's characters.
  const std::size_t byte = ByteAt(widget, offset);
  if (byte < view.SliceFrom() || byte >= view.SliceTo()) {
    return set;
  }
  const gint sliceStart = CharAt(widget, view.SliceFrom());
  const gchar* sliceText = pango_layout_get_text(layout);
  // A slice is a few hundred characters: its offsets fit a gint.
  const auto inSlice =
      static_cast<gint>(g_utf8_pointer_to_offset(sliceText, sliceText + view.LayoutIndex(byte)));
  gint from = 0;
  gint to = 0;
  set = gail_misc_layout_get_run_attributes(set, layout,
                                            const_cast<gchar*>(sliceText),  // read only
                                            inSlice, &from, &to);
  *start = from == 0 ? 0 : sliceStart + from;
  *end = std::min(*end, sliceStart + to);
  return set;
}

// The origin of the entry's window in the coordinates asked for.
bool Origin(GtkWidget* widget, AtkCoordType coords, gint& x, gint& y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) {
    return false;
  }
  if (coords == ATK_XY_WINDOW) {
    // Summed up to the toplevel from what GDK knows: asking the server for both origins raced
    // with the window manager placing a new window.
    x = 0;
    y = 0;
    for (GdkWindow* w = window; w != nullptr && w != gdk_window_get_toplevel(window);
         w = gdk_window_get_parent(w)) {
      gint dx = 0;
      gint dy = 0;
      gdk_window_get_position(w, &dx, &dy);
      x += dx;
      y += dy;
    }
    return true;
  }
  gdk_window_get_origin(window, &x, &y);
  return true;
}

void GetCharacterExtents(AtkText* accessible, gint offset, gint* x, gint* y, gint* width,
                         gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  GtkWidget* widget = WidgetOf(accessible);
  GdkRectangle box{};
  gint originX = 0;
  gint originY = 0;
  // The character count itself is the end's box, the caret's there; past it there is nothing.
  if (widget == nullptr || offset < 0 ||
      static_cast<std::size_t>(offset) > TextEntryBuffer(widget).Chars() ||
      !Origin(widget, coords, originX, originY) ||
      !TextEntryViewOf(widget).CharacterBox(ByteAt(widget, offset), box)) {
    return;  // not laid out: beyond the part of the text around what is seen
  }
  *x = originX + box.x;
  *y = originY + box.y;
  *width = box.width;
  *height = box.height;
}

// The characters of [from, to) that are laid out, each with its box in the entry's window:
// the slice is all there is to measure, whatever range was asked for.
template <class Visit>
void EachLaidOut(GtkWidget* widget, std::size_t from, std::size_t to, Visit visit) {
  const TextEntryView& view = TextEntryViewOf(widget);
  const GapBuffer& text = TextEntryBuffer(widget);
  std::size_t byte = std::max(from, view.SliceFrom());
  const std::size_t last = std::min(to, view.SliceTo());
  GdkRectangle box{};
  for (; byte < last; byte = text.NextChar(byte)) {
    if (view.CharacterBox(byte, box)) {
      visit(byte, box);
    }
  }
}

void GetRangeExtents(AtkText* accessible, gint start, gint end, AtkCoordType coords,
                     AtkTextRectangle* rect) {
  *rect = {0, 0, 0, 0};
  GtkWidget* widget = WidgetOf(accessible);
  gint originX = 0;
  gint originY = 0;
  if (widget == nullptr || !Origin(widget, coords, originX, originY)) {
    return;
  }
  GdkRectangle all{};
  bool any = false;
  EachLaidOut(widget, StartByteAt(widget, start), ByteAt(widget, end),
              [&](std::size_t /*byte*/, const GdkRectangle& box) {
                if (any) {
                  gdk_rectangle_union(&all, &box, &all);
                } else {
                  all = box;
                  any = true;
                }
              });
  if (any) {
    *rect = {originX + all.x, originY + all.y, all.width, all.height};
  }
}

// Whether a character's extent [low, low + size) lies in the region's [from, from + span) as
// the clip asks: NONE any overlap, MIN not before its start, MAX not past its end, BOTH inside.
bool Within(gint64 low, gint64 size, gint64 from, gint64 span, AtkTextClipType clip) {
  const gint64 high = low + size;
  const gint64 to = from + span;
  const bool overlaps = high > from && low < to;
  const bool minOk = clip != ATK_TEXT_CLIP_MIN && clip != ATK_TEXT_CLIP_BOTH ? true : low >= from;
  const bool maxOk = clip != ATK_TEXT_CLIP_MAX && clip != ATK_TEXT_CLIP_BOTH ? true : high <= to;
  return overlaps && minOk && maxOk;
}

AtkTextRange** GetBoundedRanges(AtkText* accessible, AtkTextRectangle* rect, AtkCoordType coords,
                                AtkTextClipType xClip, AtkTextClipType yClip) {
  GPtrArray* ranges = g_ptr_array_new();
  GtkWidget* widget = WidgetOf(accessible);
  gint originX = 0;
  gint originY = 0;
  if (widget != nullptr && rect != nullptr && Origin(widget, coords, originX, originY)) {
    std::size_t runFrom = 0;
    std::size_t runTo = 0;
    bool inRun = false;
    const auto endRun = [&] {
      if (!inRun) {
        return;
      }
      inRun = false;
      auto* range = g_new0(AtkTextRange, 1);
      GetRangeExtents(accessible, CharAt(widget, runFrom), CharAt(widget, runTo), coords,
                      &range->bounds);
      range->start_offset = CharAt(widget, runFrom);
      range->end_offset = CharAt(widget, runTo);
      range->content = Range(widget, runFrom, runTo);
      g_ptr_array_add(ranges, range);
    };
    EachLaidOut(
        widget, 0, TextEntryBuffer(widget).Bytes(), [&](std::size_t byte, const GdkRectangle& box) {
          const bool in = Within(gint64{originX} + box.x, box.width, rect->x, rect->width, xClip) &&
                          Within(gint64{originY} + box.y, box.height, rect->y, rect->height, yClip);
          if (in && !inRun) {
            inRun = true;
            runFrom = byte;
          } else if (!in) {
            endRun();
          }
          if (in) {
            runTo = TextEntryBuffer(widget).NextChar(byte);
          }
        });
    endRun();
  }
  g_ptr_array_add(ranges, nullptr);
  return reinterpret_cast<AtkTextRange**>(g_ptr_array_free(ranges, FALSE));
}

// The character drawn under the point, as the toolkit's entry answers it (mouse review, a
// magnifier following the pointer): the one whose extents hold the point, -1 where none does
// (beside the text, above or below it, outside the entry). Only the slice is drawn.
gint GetOffsetAtPoint(AtkText* accessible, gint x, gint y, AtkCoordType coords) {
  GtkWidget* widget = WidgetOf(accessible);
  gint originX = 0;
  gint originY = 0;
  if (widget == nullptr || !Origin(widget, coords, originX, originY)) {
    return -1;
  }
  // In 64 bits: a point at the far end of the 32-bit range must not wrap into the window.
  const gint64 inX = gint64{x} - originX;
  const gint64 inY = gint64{y} - originY;
  const Geometry& frame = TextEntryViewOf(widget).Frame();
  if (inX < 0 || inX >= frame.frameWidth || inY < 0 || inY >= frame.frameHeight) {
    return -1;  // where a character scrolled out of the entry would be, none is drawn
  }
  gint offset = -1;
  EachLaidOut(widget, 0, TextEntryBuffer(widget).Bytes(),
              [&](std::size_t byte, const GdkRectangle& box) {
                if (offset < 0 && inX >= box.x && inX < gint64{box.x} + box.width && inY >= box.y &&
                    inY < gint64{box.y} + box.height) {
                  offset = CharAt(widget, byte);
                }
              });
  return offset;
}

void InitText(gpointer table, gpointer /*data*/) {
  auto* iface = static_cast<AtkTextIface*>(table);
  iface->get_text = GetText;
  iface->get_character_at_offset = GetCharacterAtOffset;
  iface->get_character_count = GetCharacterCount;
  iface->get_caret_offset = GetCaretOffset;
  iface->set_caret_offset = SetCaretOffset;
  iface->get_text_at_offset = GetTextAtOffset;
  iface->get_text_after_offset = GetTextAfterOffset;
  iface->get_text_before_offset = GetTextBeforeOffset;
  iface->get_n_selections = GetNSelections;
  iface->get_selection = GetSelection;
  iface->set_selection = SetSelection;
  iface->add_selection = AddSelection;
  iface->remove_selection = RemoveSelection;
  iface->get_default_attributes = GetDefaultAttributes;
  iface->get_run_attributes = GetRunAttributes;
  iface->get_character_extents = GetCharacterExtents;
  iface->get_range_extents = GetRangeExtents;
  iface->get_bounded_ranges = GetBoundedRanges;
  iface->get_offset_at_point = GetOffsetAtPoint;
}

// ---- AtkEditableText: every path goes through the entry, so read-only holds here too.

void SetTextContents(AtkEditableText* accessible, const gchar* string) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget != nullptr && string != nullptr && TextEntryEditable(widget)) {
    TextEntrySetText(widget, string);
  }
}

void InsertText(AtkEditableText* accessible, const gchar* string, gint length, gint* position) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr || string == nullptr || position == nullptr) {
    return;
  }
  // A length past the string's end reads no further than its NUL.
  const std::size_t size =
      length < 0 ? std::strlen(string) : strnlen(string, static_cast<std::size_t>(length));
  const std::string_view text(string, size);
  const std::size_t at = ByteAt(widget, *position);
  if (TextEntryInsert(widget, at, text)) {
    *position = CharAt(widget, at + size);
  }
}

void SelectRange(GtkWidget* widget, gint start, gint end) {
  TextEntrySelect(widget, StartByteAt(widget, start), ByteAt(widget, end));
}

void CopyText(AtkEditableText* accessible, gint start, gint end) {
  if (GtkWidget* widget = WidgetOf(accessible)) {
    SelectRange(widget, start, end);
    TextEntryCopy(widget);
  }
}

void CutText(AtkEditableText* accessible, gint start, gint end) {
  if (GtkWidget* widget = WidgetOf(accessible)) {
    if (TextEntryEditable(widget)) {
      SelectRange(widget, start, end);
      TextEntryCut(widget);
    }
  }
}

void DeleteText(AtkEditableText* accessible, gint start, gint end) {
  if (GtkWidget* widget = WidgetOf(accessible)) {
    TextEntryDelete(widget, StartByteAt(widget, start), ByteAt(widget, end));
  }
}

void PasteText(AtkEditableText* accessible, gint position) {
  if (GtkWidget* widget = WidgetOf(accessible)) {
    if (TextEntryEditable(widget)) {
      const std::size_t at = ByteAt(widget, position);
      TextEntrySelect(widget, at, at);
      TextEntryPaste(widget);
    }
  }
}

void InitEditableText(gpointer table, gpointer /*data*/) {
  auto* iface = static_cast<AtkEditableTextIface*>(table);
  iface->set_text_contents = SetTextContents;
  iface->insert_text = InsertText;
  iface->copy_text = CopyText;
  iface->cut_text = CutText;
  iface->delete_text = DeleteText;
  iface->paste_text = PasteText;
}

// ---- AtkAction: "activate", as the toolkit's entry offers it.

constexpr const char* kActivate = "activate";

gboolean DoAction(AtkAction* accessible, gint index) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr || index != 0 || !gtk_widget_is_sensitive(widget) ||
      g_signal_lookup(kActivate, G_OBJECT_TYPE(widget)) == 0) {
    return FALSE;
  }
  // Later, from the main loop, as gail does: what "activate" sets off (a modal window, say)
  // must not run inside the reader's call.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        g_signal_emit_by_name(data, kActivate);
        return FALSE;
      },
      g_object_ref(widget), g_object_unref);
  return TRUE;
}

gint GetNActions(AtkAction* /*accessible*/) {
  return 1;
}

const gchar* GetActionName(AtkAction* /*accessible*/, gint index) {
  return index == 0 ? kActivate : nullptr;
}

const gchar* GetActionDescription(AtkAction* accessible, gint index) {
  if (index != 0) {
    return nullptr;
  }
  // None unless a reader sets one, as gail's.
  return static_cast<const gchar*>(g_object_get_data(G_OBJECT(accessible), "numora-activate-says"));
}

gboolean SetActionDescription(AtkAction* accessible, gint index, const gchar* description) {
  if (index != 0 || description == nullptr) {
    return FALSE;
  }
  g_object_set_data_full(G_OBJECT(accessible), "numora-activate-says", g_strdup(description),
                         g_free);
  return TRUE;
}

void InitAction(gpointer table, gpointer /*data*/) {
  auto* iface = static_cast<AtkActionIface*>(table);
  iface->do_action = DoAction;
  iface->get_n_actions = GetNActions;
  iface->get_name = GetActionName;
  iface->get_description = GetActionDescription;
  iface->set_description = SetActionDescription;
}

// ---- The object: its own state, and what it hears from the entry

// What the reader was last told, so that it hears of each change once.
struct AccessibleState {
  gint caret;
  gint selectionStart;  // the selection in characters; equal ends when there is none
  gint selectionEnd;
  std::size_t chars;  // the text's length as last told
};

gint privateOffset = 0;

AccessibleState& StateOf(gpointer accessible) {
  return *static_cast<AccessibleState*>(G_STRUCT_MEMBER_P(accessible, privateOffset));
}

void Emit(gpointer accessible, const char* signal, std::size_t at, std::size_t chars) {
  tellingChange = true;
  g_signal_emit_by_name(accessible, signal, static_cast<gint>(at), static_cast<gint>(chars));
  tellingChange = false;
}

// After the text went in: what went in is what the length grew by, ending at the position the
// insertion left (a handler may have changed the text, cut it, or refused it).
void OnInsertedText(GtkEditable* /*editable*/, gchar* /*text*/, gint /*length*/, gint* position,
                    gpointer accessible) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr) {
    return;
  }
  AccessibleState& state = StateOf(accessible);
  const std::size_t chars = TextEntryBuffer(widget).Chars();
  if (chars > state.chars && position != nullptr) {
    const std::size_t inserted = chars - state.chars;
    state.chars = chars;
    const auto end = static_cast<std::size_t>(std::max(*position, 0));
    Emit(accessible, "text-changed::insert", end >= inserted ? end - inserted : 0, inserted);
  }
  state.chars = chars;
}

// Before the text goes, so that the reader can still read what goes.
void OnDeleteText(GtkEditable* /*editable*/, gint start, gint end, gpointer accessible) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr) {
    return;
  }
  const auto length = static_cast<gint>(TextEntryBuffer(widget).Chars());
  if (end < 0 || end > length) {
    end = length;
  }
  start = std::clamp(start, 0, end);
  if (start < end) {
    Emit(accessible, "text-changed::delete", static_cast<std::size_t>(start),
         static_cast<std::size_t>(end - start));
  }
}

void OnDeletedText(GtkEditable* /*editable*/, gint /*start*/, gint /*end*/, gpointer accessible) {
  if (GtkWidget* widget = WidgetOf(accessible)) {
    StateOf(accessible).chars = TextEntryBuffer(widget).Chars();
  }
}

void OnSelectionNotify(GObject* /*entry*/, GParamSpec* /*param*/, gpointer accessible) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr) {
    return;
  }
  AccessibleState& state = StateOf(accessible);
  const gint caret = CharAt(widget, TextEntryCursor(widget));
  const gint bound = CharAt(widget, TextEntrySelectionBound(widget));
  if (caret != state.caret) {
    state.caret = caret;
    g_signal_emit_by_name(accessible, "text-caret-moved", caret);
  }
  const gint from = caret == bound ? 0 : std::min(caret, bound);
  const gint to = caret == bound ? 0 : std::max(caret, bound);
  if (from != state.selectionStart || to != state.selectionEnd) {
    state.selectionStart = from;
    state.selectionEnd = to;
    g_signal_emit_by_name(accessible, "text-selection-changed");
  }
}

AtkStateSet* RefStateSet(AtkObject* accessible) {
  AtkStateSet* states = parentClass->ref_state_set(accessible);
  GtkWidget* widget = WidgetOf(accessible);
  if (widget != nullptr) {
    atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
    if (TextEntryEditable(widget)) {
      atk_state_set_add_state(states, ATK_STATE_EDITABLE);
    }
  }
  return states;
}

void Initialize(AtkObject* accessible, gpointer data) {
  parentClass->initialize(accessible, data);
  if (!GTK_IS_ACCESSIBLE(accessible)) {
    return;
  }
  auto* widget = GTK_WIDGET(data);
  gtk_accessible_set_widget(GTK_ACCESSIBLE(accessible), widget);
  // The toolkit's entry's role under gail: tools and reader rules written for GTK 2 programs
  // look for a single-line text, not for an entry.
  accessible->role = ATK_ROLE_TEXT;
  AccessibleState& state = StateOf(accessible);
  state.caret = CharAt(widget, TextEntryCursor(widget));
  const gint bound = CharAt(widget, TextEntrySelectionBound(widget));
  state.selectionStart = state.caret == bound ? 0 : std::min(state.caret, bound);
  state.selectionEnd = state.caret == bound ? 0 : std::max(state.caret, bound);
  state.chars = TextEntryBuffer(widget).Chars();
  // The entry holds the accessible and goes first: the handlers go with it.
  g_signal_connect_after(widget, "insert-text", G_CALLBACK(OnInsertedText), accessible);
  g_signal_connect(widget, "delete-text", G_CALLBACK(OnDeleteText), accessible);
  g_signal_connect_after(widget, "delete-text", G_CALLBACK(OnDeletedText), accessible);
  g_signal_connect(widget, "notify::cursor-position", G_CALLBACK(OnSelectionNotify), accessible);
  g_signal_connect(widget, "notify::selection-bound", G_CALLBACK(OnSelectionNotify), accessible);
}

void ClassInit(gpointer klass, gpointer /*data*/) {
  g_type_class_adjust_private_offset(klass, &privateOffset);
  parentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  ATK_OBJECT_CLASS(klass)->initialize = Initialize;
  ATK_OBJECT_CLASS(klass)->ref_state_set = RefStateSet;
}

GType AccessibleType() {
  static GType type = 0;  // registered once, the first time an entry is asked for its accessible
  if (type != 0) {
    return type;
  }
  // Whatever the loaded accessibility module makes for a widget; GtkAccessible without one.
  GType parent = atk_object_factory_get_accessible_type(
      atk_registry_get_factory(atk_get_default_registry(), GTK_TYPE_WIDGET));
  if (!g_type_is_a(parent, GTK_TYPE_ACCESSIBLE)) {
    parent = GTK_TYPE_ACCESSIBLE;
  }
  GTypeQuery query{};
  g_type_query(parent, &query);
  const GTypeInfo info{
      static_cast<guint16>(query.class_size),    nullptr, nullptr, ClassInit, nullptr, nullptr,
      static_cast<guint16>(query.instance_size), 0,       nullptr, nullptr};
  type = g_type_register_static(parent, "NumoraTextEntryAccessible", &info,
                                static_cast<GTypeFlags>(0));
  privateOffset = g_type_add_instance_private(type, sizeof(AccessibleState));
  const GInterfaceInfo text{InitText, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
  const GInterfaceInfo editable{InitEditableText, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_EDITABLE_TEXT, &editable);
  if (!g_type_is_a(type, ATK_TYPE_ACTION)) {
    const GInterfaceInfo action{InitAction, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
  }
  return type;
}

}  // namespace

AtkObject* NewTextEntryAccessible(GtkWidget* entry) {
  auto* accessible = ATK_OBJECT(g_object_new(AccessibleType(), nullptr));
  atk_object_initialize(accessible, entry);
  return accessible;
}

}  // namespace numora::forms
