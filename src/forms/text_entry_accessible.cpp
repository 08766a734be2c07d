// The entry as a screen reader sees it: AtkText and AtkEditableText over the gap buffer. Ranges
// are read straight from the buffer; nothing copies the whole text unless asked for all of it.
//
// The type derives at run time from whatever accessible the toolkit's module makes for a plain
// widget (gail's, when loaded), so states, relations and the component come from there.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "forms/gap_buffer.hpp"
#include "forms/text_entry_private.hpp"

namespace numora::forms {

namespace {

AtkObjectClass* parentClass = nullptr;

GtkWidget* WidgetOf(gpointer accessible) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  return widget != nullptr && IsTextEntry(widget) ? widget : nullptr;
}

// Character offsets to byte offsets; -1 (or past the end) means the end.
std::size_t ByteAt(GtkWidget* widget, gint offset) {
  const GapBuffer& text = TextEntryBuffer(widget);
  if (offset < 0 || static_cast<std::size_t>(offset) >= text.Chars()) {
    return text.Bytes();
  }
  return text.ByteOfChar(static_cast<std::size_t>(offset));
}

gint CharAt(GtkWidget* widget, std::size_t byte) {
  return static_cast<gint>(TextEntryBuffer(widget).CharOfByte(byte));
}

gchar* Range(GtkWidget* widget, std::size_t from, std::size_t to) {
  const GapBuffer& text = TextEntryBuffer(widget);
  const auto [first, second] = text.Pieces(from, to);
  auto* out = static_cast<gchar*>(g_malloc(first.size() + second.size() + 1));
  std::copy(first.begin(), first.end(), out);
  std::copy(second.begin(), second.end(), out + first.size());
  out[first.size() + second.size()] = '\0';
  return out;
}

// ---- AtkText

gchar* GetText(AtkText* accessible, gint start, gint end) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr) {
    return nullptr;
  }
  const std::size_t from = ByteAt(widget, start);
  return Range(widget, from, std::max(from, ByteAt(widget, end)));
}

gunichar GetCharacterAtOffset(AtkText* accessible, gint offset) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr || offset < 0) {
    return 0;
  }
  const GapBuffer& text = TextEntryBuffer(widget);
  const std::size_t from = ByteAt(widget, offset);
  const std::string chr = text.Copy(from, text.NextChar(from));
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

bool IsWordChar(gunichar c) {
  return g_unichar_isalnum(c) != FALSE || g_unichar_ismark(c) != FALSE;
}

// The unit around an offset: a character, a word (with what follows it up to the next word, as
// readers expect of WORD_START) or the one line, which is the whole text.
void Unit(GtkWidget* widget, AtkTextBoundary boundary, gint offset, std::size_t& from,
          std::size_t& to) {
  const GapBuffer& text = TextEntryBuffer(widget);
  const std::size_t at = ByteAt(widget, offset);
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR:
      from = at;
      to = text.NextChar(at);
      return;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END: {
      const auto charAt = [&](std::size_t byte) {
        const std::string c = text.Copy(byte, text.NextChar(byte));
        return c.empty() ? gunichar{0} : g_utf8_get_char(c.c_str());
      };
      from = at;
      while (from > 0 && IsWordChar(charAt(text.PrevChar(from)))) {
        from = text.PrevChar(from);
      }
      to = at;
      while (to < text.Bytes() && IsWordChar(charAt(to))) {
        to = text.NextChar(to);
      }
      while (to < text.Bytes() && !IsWordChar(charAt(to))) {
        to = text.NextChar(to);
      }
      return;
    }
    default:
      from = 0;
      to = text.Bytes();
      return;
  }
}

gchar* TextAround(AtkText* accessible, AtkTextBoundary boundary, gint offset, gint* start,
                  gint* end, int direction) {
  GtkWidget* widget = WidgetOf(accessible);
  *start = *end = 0;
  if (widget == nullptr) {
    return nullptr;
  }
  std::size_t from = 0;
  std::size_t to = 0;
  Unit(widget, boundary, offset, from, to);
  if (direction > 0 && to < TextEntryBuffer(widget).Bytes()) {
    Unit(widget, boundary, CharAt(widget, to), from, to);
  } else if (direction > 0) {
    from = to;
  } else if (direction < 0 && from > 0) {
    Unit(widget, boundary, CharAt(widget, TextEntryBuffer(widget).PrevChar(from)), from, to);
  } else if (direction < 0) {
    to = from;
  }
  *start = CharAt(widget, from);
  *end = CharAt(widget, to);
  return Range(widget, from, to);
}

gchar* GetTextAtOffset(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start,
                       gint* end) {
  return TextAround(accessible, boundary, offset, start, end, 0);
}

gchar* GetTextAfterOffset(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start,
                          gint* end) {
  return TextAround(accessible, boundary, offset, start, end, 1);
}

gchar* GetTextBeforeOffset(AtkText* accessible, gint offset, AtkTextBoundary boundary, gint* start,
                           gint* end) {
  return TextAround(accessible, boundary, offset, start, end, -1);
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

AtkAttributeSet* AddAttribute(AtkAttributeSet* set, AtkTextAttribute attribute, gchar* value) {
  auto* pair = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  pair->name = g_strdup(atk_text_attribute_get_name(attribute));
  pair->value = value;
  return g_slist_prepend(set, pair);
}

gchar* ColourValue(const GdkColor& colour) {
  return g_strdup_printf("%u,%u,%u", colour.red, colour.green, colour.blue);
}

AtkAttributeSet* GetDefaultAttributes(AtkText* accessible) {
  GtkWidget* widget = WidgetOf(accessible);
  if (widget == nullptr) {
    return nullptr;
  }
  GtkStyle* style = gtk_widget_get_style(widget);
  const GtkStateType state = gtk_widget_get_state(widget);
  AtkAttributeSet* set = nullptr;
  set = AddAttribute(set, ATK_TEXT_ATTR_FG_COLOR, ColourValue(style->text[state]));
  set = AddAttribute(set, ATK_TEXT_ATTR_BG_COLOR, ColourValue(style->base[state]));
  set = AddAttribute(set, ATK_TEXT_ATTR_FAMILY_NAME,
                     g_strdup(pango_font_description_get_family(style->font_desc)));
  set = AddAttribute(
      set, ATK_TEXT_ATTR_SIZE,
      g_strdup_printf("%d", pango_font_description_get_size(style->font_desc) / PANGO_SCALE));
  set = AddAttribute(set, ATK_TEXT_ATTR_EDITABLE,
                     g_strdup(TextEntryEditable(widget) ? "true" : "false"));
  return set;
}

AtkAttributeSet* GetRunAttributes(AtkText* accessible, gint /*offset*/, gint* start, gint* end) {
  GtkWidget* widget = WidgetOf(accessible);
  *start = 0;
  *end = widget == nullptr ? 0 : static_cast<gint>(TextEntryBuffer(widget).Chars());
  return GetDefaultAttributes(accessible);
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
  if (widget == nullptr || offset < 0 || !Origin(widget, coords, originX, originY) ||
      !TextEntryCharacterBox(widget, ByteAt(widget, offset), box)) {
    return;  // not laid out: beyond the part of the text around what is seen
  }
  *x = originX + box.x;
  *y = originY + box.y;
  *width = box.width;
  *height = box.height;
}

gint GetOffsetAtPoint(AtkText* accessible, gint x, gint y, AtkCoordType coords) {
  GtkWidget* widget = WidgetOf(accessible);
  gint originX = 0;
  gint originY = 0;
  if (widget == nullptr || !Origin(widget, coords, originX, originY)) {
    return -1;
  }
  gint width = 0;
  gint height = 0;
  gdk_drawable_get_size(gtk_widget_get_window(widget), &width, &height);
  if (x < originX || x >= originX + width || y < originY || y >= originY + height) {
    return -1;
  }
  return CharAt(widget, TextEntryByteAtX(widget, x - originX));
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
  const std::string text =
      length < 0 ? std::string(string) : std::string(string, static_cast<std::size_t>(length));
  const std::size_t at = ByteAt(widget, *position);
  if (TextEntryInsert(widget, at, text)) {
    *position += static_cast<gint>(CountChars(text));
  }
}

void SelectRange(GtkWidget* widget, gint start, gint end) {
  TextEntrySelect(widget, ByteAt(widget, start), ByteAt(widget, end));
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
    TextEntryDelete(widget, ByteAt(widget, start), ByteAt(widget, end));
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

// ---- The object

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
  gtk_accessible_set_widget(GTK_ACCESSIBLE(accessible), GTK_WIDGET(data));
  accessible->role = ATK_ROLE_ENTRY;
  g_object_set_data(G_OBJECT(accessible), "numora-caret",
                    GINT_TO_POINTER(CharAt(GTK_WIDGET(data), TextEntryCursor(GTK_WIDGET(data)))));
}

void ClassInit(gpointer klass, gpointer /*data*/) {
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
  const GInterfaceInfo text{InitText, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
  const GInterfaceInfo editable{InitEditableText, nullptr, nullptr};
  g_type_add_interface_static(type, ATK_TYPE_EDITABLE_TEXT, &editable);
  return type;
}

const char* const kAccessibleKey = "numora-accessible";

}  // namespace

AtkObject* NewTextEntryAccessible(GtkWidget* entry) {
  auto* existing = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(entry), kAccessibleKey));
  if (existing != nullptr) {
    return existing;
  }
  auto* accessible = ATK_OBJECT(g_object_new(AccessibleType(), nullptr));
  atk_object_initialize(accessible, entry);
  // The widget keeps the one reference; the accessible goes with it.
  g_object_set_data_full(G_OBJECT(entry), kAccessibleKey, accessible, g_object_unref);
  return accessible;
}

void TextEntryAccessibleNotify(GtkWidget* entry, AccessibleNotice what, std::size_t at,
                               std::size_t chars) {
  // Nobody asked for the accessible: nobody is listening.
  auto* accessible = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(entry), kAccessibleKey));
  if (accessible == nullptr) {
    return;
  }
  switch (what) {
    case AccessibleNotice::kInserted:
      g_signal_emit_by_name(accessible, "text-changed::insert", static_cast<gint>(at),
                            static_cast<gint>(chars));
      break;
    case AccessibleNotice::kDeleted:
      g_signal_emit_by_name(accessible, "text-changed::delete", static_cast<gint>(at),
                            static_cast<gint>(chars));
      break;
    case AccessibleNotice::kCaretMoved: {
      const auto caret = static_cast<gint>(at);
      if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(accessible), "numora-caret")) != caret) {
        g_object_set_data(G_OBJECT(accessible), "numora-caret", GINT_TO_POINTER(caret));
        g_signal_emit_by_name(accessible, "text-caret-moved", caret);
      }
      break;
    }
    case AccessibleNotice::kSelectionChanged:
      g_signal_emit_by_name(accessible, "text-selection-changed");
      break;
  }
}

}  // namespace numora::forms
