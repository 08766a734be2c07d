#include "forms/text_entry.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "forms/gap_buffer.hpp"
#include "forms/gobject_ptr.hpp"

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

AtkObject* NewTextEntryAccessible(GtkWidget* entry);  // text_entry_accessible.cpp
void TextEntryAccessibleNotify(GtkWidget* entry, int what, std::size_t a, std::size_t b,
                               std::size_t c);

namespace {

// What the accessible object is told (TextEntryAccessibleNotify's `what`).
enum Notice { kInserted = 0, kDeleted = 1, kCaretMoved = 2, kSelectionChanged = 3 };

// Characters laid out on each side of the caret. A few hundred cover the widest entry with
// room to spare; the slice grows when narrow glyphs leave part of the view uncovered.
constexpr std::size_t kSliceChars = 256;
constexpr std::size_t kMaxSliceChars = 16384;
// Pango's log attributes are asked for this many characters around a place.
constexpr std::size_t kContextChars = 64;
// Between the frame and the text, unless the theme sets the entry's inner border.
constexpr GtkBorder kInnerBorder{2, 2, 2, 2};
constexpr int kMinWidth = 150;
// The caret shows for two thirds of a blink cycle.
constexpr int kBlinkOnPercent = 66;
constexpr guint kAutoscrollMs = 50;
constexpr int kAutoscrollPixelsPerCharacter = 8;

struct Geometry {
  int frameY = 0;        // the frame's top inside the allocation (it keeps its requested height)
  int frameHeight = 0;   // the frame's height
  GdkRectangle inner{};  // inside the frame
  GdkRectangle text{};   // inside the inner border: where text is drawn
};

// Data offered by a paste or a drop, turned into the text an entry takes.
bool IsAtom(GdkAtom atom, const char* name) {
  return atom == gdk_atom_intern_static_string(name);
}

std::string_view UpToNul(std::string_view data) {
  const std::size_t nul = data.find('\0');
  return nul == std::string_view::npos ? data : data.substr(0, nul);
}

}  // namespace

bool TextFromSelection(GdkAtom type, int format, std::string_view data, std::string& converted,
                       std::string_view& text) {
  if (format != 8) {
    return false;
  }
  // The toolkit's entry reads the reply as a C string: what follows a NUL is dropped.
  const std::string_view bytes = UpToNul(data);
  if (IsAtom(type, "UTF8_STRING") || IsAtom(type, "text/plain;charset=utf-8") ||
      IsAtom(type, "text/plain")) {
    // Taken where it lies: a hundred megabytes are not copied once more on the way in.
    if (!IsValidUtf8(bytes)) {
      return false;
    }
    text = bytes;
    return true;
  }
  std::string& out = converted;
  if (IsAtom(type, "STRING")) {  // ISO 8859-1: each byte is its own code point
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        out.push_back(c);
      } else {
        out.push_back(static_cast<char>(0xC0U | (byte >> 6U)));
        out.push_back(static_cast<char>(0x80U | (byte & 0x3FU)));
      }
    }
    text = out;
    return true;
  }
  if (IsAtom(type, "COMPOUND_TEXT") || IsAtom(type, "TEXT")) {
    gchar** list = nullptr;
    const std::string copy(bytes);
    const int count = gdk_text_property_to_utf8_list_for_display(
        gdk_display_get_default(), type, format, reinterpret_cast<const guchar*>(copy.data()),
        static_cast<gint>(copy.size()), &list);
    const bool ok = count > 0 && IsValidUtf8(list[0]);
    if (ok) {
      out.assign(list[0]);
      text = out;
    }
    g_strfreev(list);
    return ok;
  }
  return false;
}

class TextEntryImpl {
 public:
  explicit TextEntryImpl(GtkWidget* widget);
  TextEntryImpl(const TextEntryImpl&) = delete;
  TextEntryImpl& operator=(const TextEntryImpl&) = delete;
  TextEntryImpl(TextEntryImpl&&) = delete;
  TextEntryImpl& operator=(TextEntryImpl&&) = delete;
  ~TextEntryImpl();

  GtkWidget* widget;
  GapBuffer text;
  std::size_t cursor = 0;
  std::size_t bound = 0;
  bool editable = true;
  bool overwrite = false;

  // One user action is one change: edits inside it only mark the text changed.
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

  bool Insert(std::size_t at, std::string_view utf8);
  void Erase(std::size_t from, std::size_t to);
  bool ReplaceSelection(std::string_view utf8);
  void Select(std::size_t newBound, std::size_t newCursor);
  [[nodiscard]] bool HasSelection() const { return cursor != bound; }
  [[nodiscard]] std::size_t SelectionStart() const { return std::min(cursor, bound); }
  [[nodiscard]] std::size_t SelectionEnd() const { return std::max(cursor, bound); }

  // Boundaries, found with Pango's log attributes on a little text around the place.
  enum class Unit { kCluster, kWordStart, kWordEnd };
  [[nodiscard]] std::size_t Forward(std::size_t from, Unit unit) const;
  [[nodiscard]] std::size_t Backward(std::size_t from, Unit unit) const;
  [[nodiscard]] bool BackspaceDeletesCharacter(std::size_t at) const;
  [[nodiscard]] std::size_t SnapToBreak(std::size_t at, int direction) const;

  // The slice and the view.
  void Invalidate() { sliceValid_ = false; }
  void UpdateView();
  PangoLayout* Layout();
  [[nodiscard]] Geometry GeometryNow() const;
  [[nodiscard]] int LayoutIndex(std::size_t byte) const;
  [[nodiscard]] std::size_t ByteOfLayoutIndex(int index) const;
  // Where the caret for `byte` stands: the strong caret, or the weak one of a split caret.
  [[nodiscard]] int CursorLayoutX(std::size_t byte, bool weak = false) const;
  std::size_t ByteAtX(int windowX);
  void QueueRedraw();
  void QueueCaretRedraw();
  int scroll = 0;  // the layout x at the text area's left edge
  std::size_t sliceFrom = 0;
  std::size_t sliceTo = 0;

  // Caret blink.
  void RestartBlink();
  void StopBlink();
  bool caretOn = true;
  guint blinkTimer = 0;
  guint blinkSpent = 0;

  // Input method.
  GtkIMContext* im = nullptr;
  std::string preedit;
  PangoAttrList* preeditAttrs = nullptr;
  int preeditCursor = 0;
  void UpdateImLocation();

  // Mouse.
  bool selecting = false;
  int selectUnit = 1;  // clicks: 1 chars, 2 words, 3 all
  std::size_t selectOrigin = 0;
  std::size_t selectOriginEnd = 0;
  guint autoscrollTimer = 0;
  int pointerX = 0;
  bool mayDrag = false;
  int pressX = 0;
  int pressY = 0;
  bool inClick = false;
  std::size_t dropAt = 0;
  bool dropShown = false;

  PangoDirection BaseDirection() const;

 private:
  void EndChange();
  void NotifyCaret();
  void BuildSlice(std::size_t chars);
  std::vector<PangoLogAttr> LogAttrs(std::size_t from, std::size_t to, std::string& bytes) const;

  int changeDepth_ = 0;
  bool changed_ = false;
  // The selection readers and PRIMARY were last told of; empty as {0, 0}.
  std::pair<std::size_t, std::size_t> toldSelection_{0, 0};
  bool sliceValid_ = false;
  GObjectPtr<PangoLayout> layout_;
  int ascent_ = 0;
  int descent_ = 0;
  // The view, as a place in the text that outlives the slice: the character at the left edge
  // and how far (Pango units) the edge is into it.
  std::size_t leftByte_ = 0;
  int leftOffset_ = 0;
  bool viewKnown_ = false;
  [[nodiscard]] int LeadingEdge(std::size_t byte) const;
  friend void StyleChanged(TextEntryImpl& self);
  friend Geometry ComputeGeometry(const TextEntryImpl& self);
  friend void RequestSize(TextEntryImpl& self, GtkRequisition* requisition);
  friend int TextBaselineY(TextEntryImpl& self);
};

namespace {

TextEntryImpl& Impl(GtkWidget* widget) {
  return *reinterpret_cast<NumoraTextEntry*>(widget)->impl;
}

// ---- Boundaries

}  // namespace

std::vector<PangoLogAttr> TextEntryImpl::LogAttrs(std::size_t from, std::size_t to,
                                                  std::string& bytes) const {
  bytes = text.Copy(from, to);
  const auto chars =
      static_cast<std::size_t>(g_utf8_strlen(bytes.data(), static_cast<gssize>(bytes.size())));
  std::vector<PangoLogAttr> attrs(chars + 1);
  pango_get_log_attrs(bytes.data(), static_cast<int>(bytes.size()), -1,
                      pango_context_get_language(gtk_widget_get_pango_context(widget)),
                      attrs.data(), static_cast<int>(attrs.size()));
  return attrs;
}

namespace {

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
  }
  return false;
}

}  // namespace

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

// ---- Editing

TextEntryImpl::TextEntryImpl(GtkWidget* owner) : widget(owner) {}

TextEntryImpl::~TextEntryImpl() {
  StopBlink();
  if (autoscrollTimer != 0) {
    g_source_remove(autoscrollTimer);
  }
  if (preeditAttrs != nullptr) {
    pango_attr_list_unref(preeditAttrs);
  }
  if (im != nullptr) {
    g_object_unref(im);
  }
}

bool TextEntryImpl::Insert(std::size_t at, std::string_view utf8) {
  if (utf8.empty()) {
    return true;
  }
  const std::size_t chr = text.CharOfByte(at);
  if (!text.Insert(at, utf8)) {
    return false;
  }
  const std::size_t size = utf8.size();
  // Text inserted at the caret goes after it unless the caller moves the caret, as in the
  // toolkit's entry; typing and pasting move it.
  if (cursor > at) {
    cursor += size;
  }
  if (bound > at) {
    bound += size;
  }
  if (leftByte_ > at) {
    leftByte_ += size;
  }
  changed_ = true;
  Invalidate();
  TextEntryAccessibleNotify(widget, kInserted, chr, CountChars(utf8), 0);
  return true;
}

void TextEntryImpl::Erase(std::size_t from, std::size_t to) {
  to = std::min(to, text.Bytes());
  if (from >= to) {
    return;
  }
  const std::size_t chr = text.CharOfByte(from);
  const std::size_t chars = text.CharOfByte(to) - chr;
  // Readers are told before the text goes, so they can still read what goes.
  TextEntryAccessibleNotify(widget, kDeleted, chr, chars, 0);
  text.Erase(from, to);
  const auto adjust = [&](std::size_t& place) {
    if (place >= to) {
      place -= to - from;
    } else if (place > from) {
      place = from;
    }
  };
  adjust(cursor);
  adjust(bound);
  adjust(leftByte_);
  changed_ = true;
  Invalidate();
}

bool TextEntryImpl::ReplaceSelection(std::string_view utf8) {
  if (!editable || !IsValidUtf8(utf8)) {
    return false;
  }
  const Change change(*this);
  const std::size_t at = SelectionStart();
  // Room first: a text too big for memory is refused with the selection still in place.
  if (!text.Prepare(utf8.size())) {
    return false;
  }
  Erase(at, SelectionEnd());
  if (!Insert(at, utf8)) {
    return false;
  }
  cursor = bound = at + utf8.size();
  return true;
}

void TextEntryImpl::Select(std::size_t newBound, std::size_t newCursor) {
  newCursor = std::min(newCursor, text.Bytes());
  newBound = std::min(newBound, text.Bytes());
  if (newCursor == cursor && newBound == bound) {
    return;
  }
  cursor = newCursor;
  bound = newBound;
  if (changeDepth_ == 0) {
    EndChange();
  }
}

void TextEntryImpl::EndChange() {
  if (changeDepth_ > 0 && --changeDepth_ > 0) {
    return;
  }
  const bool wasChanged = changed_;
  changed_ = false;
  // The caret inside the slice? Otherwise lay out around it; then scroll it into view.
  UpdateView();
  NotifyCaret();
  const std::pair<std::size_t, std::size_t> selection =
      HasSelection() ? std::pair{SelectionStart(), SelectionEnd()}
                     : std::pair<std::size_t, std::size_t>{0, 0};
  if (selection != toldSelection_) {
    toldSelection_ = selection;
    if (HasSelection()) {
      // Whoever reads PRIMARY gets the selection as it is at that moment.
      GtkClipboard* primary = gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY);
      GtkTargetList* list = gtk_target_list_new(nullptr, 0);
      gtk_target_list_add_text_targets(list, 0);
      gint count = 0;
      GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
      gtk_clipboard_set_with_owner(
          primary, targets, static_cast<guint>(count),
          [](GtkClipboard* /*clipboard*/, GtkSelectionData* data, guint /*info*/, gpointer owner) {
            TextEntryImpl& self = Impl(GTK_WIDGET(owner));
            const std::string chosen = self.text.Copy(self.SelectionStart(), self.SelectionEnd());
            gtk_selection_data_set_text(data, chosen.data(), static_cast<gint>(chosen.size()));
          },
          [](GtkClipboard* /*clipboard*/, gpointer owner) {
            TextEntryImpl& self = Impl(GTK_WIDGET(owner));
            // Another program took PRIMARY: our selection is no longer the selection.
            if (self.HasSelection()) {
              self.Select(self.cursor, self.cursor);
            }
          },
          G_OBJECT(widget));
      gtk_target_table_free(targets, count);
      gtk_target_list_unref(list);
    }
    TextEntryAccessibleNotify(widget, kSelectionChanged, 0, 0, 0);
  }
  RestartBlink();
  QueueRedraw();
  if (wasChanged) {
    g_signal_emit_by_name(widget, "changed");
  }
}

void TextEntryImpl::NotifyCaret() {
  TextEntryAccessibleNotify(widget, kCaretMoved, text.CharOfByte(cursor), 0, 0);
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

// The style the theme gives the toolkit's entry at this place in the window: themes bind their
// entry look to that class (Adwaita: a thicker frame, the frame lit while focused), and a
// widget of another class would not get it. Our entry draws with it; its font stays the
// widget's own. Held attached to the widget's window while realized.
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
  if (found == nullptr || gtk_widget_get_window(widget) == nullptr) {
    ForgetLook(widget);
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

Geometry ComputeGeometry(const TextEntryImpl& self) {
  GtkWidget* widget = self.widget;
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
  gboolean interiorFocus = TRUE;
  gint focusWidth = 0;
  gtk_widget_style_get(widget, "interior-focus", &interiorFocus, "focus-line-width", &focusWidth,
                       nullptr);
  int xBorder = style->xthickness;
  int yBorder = style->ythickness;
  if (interiorFocus == FALSE) {
    xBorder += focusWidth;
    yBorder += focusWidth;
  }
  // Everything below is in the coordinates of the entry's window, which is the frame.
  g.inner = {xBorder, yBorder, std::max(0, allocation.width - 2 * xBorder),
             std::max(0, g.frameHeight - 2 * yBorder)};
  const GtkBorder border = InnerBorder(widget);
  g.text = {g.inner.x + border.left, g.inner.y + border.top,
            std::max(1, g.inner.width - border.left - border.right),
            std::max(1, g.inner.height - border.top - border.bottom)};
  return g;
}

Geometry TextEntryImpl::GeometryNow() const {
  return ComputeGeometry(*this);
}

void RequestSize(TextEntryImpl& self, GtkRequisition* requisition) {
  GtkWidget* widget = self.widget;
  PangoContext* context = gtk_widget_get_pango_context(widget);
  PangoFontMetrics* metrics = pango_context_get_metrics(
      context, gtk_widget_get_style(widget)->font_desc, pango_context_get_language(context));
  self.ascent_ = pango_font_metrics_get_ascent(metrics);
  self.descent_ = pango_font_metrics_get_descent(metrics);
  pango_font_metrics_unref(metrics);
  GtkStyle* style = Look(widget);
  gboolean interiorFocus = TRUE;
  gint focusWidth = 0;
  gtk_widget_style_get(widget, "interior-focus", &interiorFocus, "focus-line-width", &focusWidth,
                       nullptr);
  const int extra = interiorFocus == FALSE ? focusWidth : 0;
  const GtkBorder border = InnerBorder(widget);
  requisition->width = kMinWidth + 2 * (style->xthickness + extra) + border.left + border.right;
  requisition->height = PANGO_PIXELS(self.ascent_ + self.descent_) +
                        2 * (style->ythickness + extra) + border.top + border.bottom;
}

void StyleChanged(TextEntryImpl& self) {
  self.layout_.reset();
  self.Invalidate();
  gtk_widget_queue_resize(self.widget);
}

int TextEntryImpl::LayoutIndex(std::size_t byte) const {
  byte = std::clamp(byte, sliceFrom, sliceTo);
  std::size_t index = byte - sliceFrom;
  if (!preedit.empty() && byte > cursor) {
    index += preedit.size();
  }
  return static_cast<int>(index);
}

std::size_t TextEntryImpl::ByteOfLayoutIndex(int index) const {
  auto at = static_cast<std::size_t>(std::max(index, 0));
  const std::size_t caretIndex = cursor - sliceFrom;
  if (!preedit.empty() && at > caretIndex) {
    at = at <= caretIndex + preedit.size() ? caretIndex : at - preedit.size();
  }
  return std::min(sliceFrom + at, sliceTo);
}

namespace {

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

}  // namespace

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

void TextEntryImpl::BuildSlice(std::size_t chars) {
  // Around the caret, then out to cluster boundaries so no character is laid out cut in half.
  std::size_t from = CharsBack(text, cursor, chars);
  std::size_t to = CharsForward(text, cursor, chars);
  from = SnapToBreak(from, -1);
  to = SnapToBreak(to, 1);
  sliceFrom = std::min(from, cursor);
  sliceTo = std::max(to, cursor);
  if (layout_ == nullptr) {
    layout_.reset(gtk_widget_create_pango_layout(widget, nullptr));
    pango_layout_set_single_paragraph_mode(layout_.get(), TRUE);
  }
  std::string shown = text.Copy(sliceFrom, cursor);
  shown += preedit;
  const auto [first, second] = text.Pieces(cursor, sliceTo);
  shown.append(first).append(second);
  PangoContext* context = gtk_widget_get_pango_context(widget);
  pango_context_set_base_dir(context, BaseDirection());
  pango_layout_context_changed(layout_.get());
  pango_layout_set_text(layout_.get(), shown.data(), static_cast<int>(shown.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  if (!preedit.empty() && preeditAttrs != nullptr) {
    pango_attr_list_splice(attrs, preeditAttrs, static_cast<int>(cursor - sliceFrom),
                           static_cast<int>(preedit.size()));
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

int TextEntryImpl::CursorLayoutX(std::size_t byte, bool weak) const {
  PangoRectangle strong{};
  PangoRectangle other{};
  int index = LayoutIndex(byte);
  if (byte == cursor && !preedit.empty()) {
    index += static_cast<int>(g_utf8_offset_to_pointer(preedit.c_str(), preeditCursor) -
                              preedit.c_str());
  }
  pango_layout_get_cursor_pos(layout_.get(), index, &strong, &other);
  return PANGO_PIXELS(weak ? other.x : strong.x);
}

void TextEntryImpl::UpdateView() {
  const Geometry g = GeometryNow();
  const int width = g.text.width;
  const std::size_t margin = kSliceChars / 4;
  const bool caretDeepInside =
      sliceValid_ && cursor >= sliceFrom && cursor <= sliceTo &&
      (sliceFrom == 0 || CharsBack(text, cursor, margin) > sliceFrom) &&
      (sliceTo == text.Bytes() || CharsForward(text, cursor, margin) < sliceTo);
  if (!caretDeepInside) {
    const bool hadView = layout_ != nullptr && viewKnown_;
    std::size_t chars = kSliceChars;
    for (;;) {
      BuildSlice(chars);
      int logicalWidth = 0;
      pango_layout_get_pixel_size(layout_.get(), &logicalWidth, nullptr);
      const int caretX = CursorLayoutX(cursor);
      // Enough on both sides of the caret to fill the view, wherever it scrolls to.
      const bool leftCovered =
          caretX >= width ||
          (BaseDirection() == PANGO_DIRECTION_LTR ? sliceFrom == 0 : sliceTo == text.Bytes());
      const bool rightCovered =
          logicalWidth - caretX >= width ||
          (BaseDirection() == PANGO_DIRECTION_LTR ? sliceTo == text.Bytes() : sliceFrom == 0);
      if ((leftCovered && rightCovered) || chars >= kMaxSliceChars) {
        break;
      }
      chars *= 2;
    }
    // The scroll is kept as the toolkit's entry keeps it, a place in the text: what stood at the
    // left edge stands there again in the new slice.
    if (hadView && leftByte_ >= sliceFrom && leftByte_ <= sliceTo) {
      scroll = (LeadingEdge(leftByte_) + leftOffset_) / PANGO_SCALE;
    } else if (hadView) {
      // The old view is out of reach: the caret comes in at the edge it came from.
      const bool viewAfterCaret = leftByte_ > cursor;
      const bool ltr = BaseDirection() == PANGO_DIRECTION_LTR;
      scroll = CursorLayoutX(cursor) - (viewAfterCaret == ltr ? 0 : width);
    }
  }
  int logicalWidth = 0;
  pango_layout_get_pixel_size(layout_.get(), &logicalWidth, nullptr);
  const bool ltr = BaseDirection() == PANGO_DIRECTION_LTR;
  const bool startsText = sliceFrom == 0;
  const bool endsText = sliceTo == text.Bytes();
  const bool leftClosed = ltr ? startsText : endsText;
  const bool rightClosed = ltr ? endsText : startsText;
  if (leftClosed && rightClosed && logicalWidth <= width) {
    // A text shorter than the view stands at its start: the left edge, or the right for RTL.
    scroll = ltr ? 0 : logicalWidth - width;
  } else {
    if (rightClosed) {
      scroll = std::min(scroll, logicalWidth - width);
    }
    if (leftClosed) {
      scroll = std::max(scroll, 0);
    }
    const int caretX = CursorLayoutX(cursor);
    if (caretX - scroll < 0) {
      scroll = caretX;
    } else if (caretX - scroll > width) {
      scroll = caretX - width;
    }
  }
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout_.get(), scroll * PANGO_SCALE, 0, &index, &trailing);
  leftByte_ = ByteOfLayoutIndex(index);
  leftOffset_ = scroll * PANGO_SCALE - LeadingEdge(leftByte_);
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
  const int x = (windowX - g.text.x + scroll) * PANGO_SCALE;
  int index = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, x, 0, &index, &trailing);
  const char* shown = pango_layout_get_text(layout);
  const char* at = g_utf8_offset_to_pointer(shown + index, trailing);
  return ByteOfLayoutIndex(static_cast<int>(at - shown));
}

void TextEntryImpl::QueueRedraw() {
  gtk_widget_queue_draw(widget);
}

void TextEntryImpl::QueueCaretRedraw() {
  if (!gtk_widget_is_drawable(widget) || layout_ == nullptr) {
    return;
  }
  const Geometry g = GeometryNow();
  // The caret (both halves of a split one) and its direction hooks reach a few pixels aside.
  for (const bool weak : {false, true}) {
    const int x = g.text.x + CursorLayoutX(cursor, weak) - scroll;
    const GdkRectangle caret{x - 4, g.inner.y, 9, g.inner.height};
    gdk_window_invalidate_rect(gtk_widget_get_window(widget), &caret, FALSE);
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

gboolean OnBlink(gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  const BlinkSettings s = BlinkOf(self.widget);
  self.caretOn = !self.caretOn;
  const int phase =
      self.caretOn ? s.time * kBlinkOnPercent / 100 : s.time * (100 - kBlinkOnPercent) / 100;
  self.blinkSpent += static_cast<guint>(phase);
  self.QueueCaretRedraw();
  if (self.caretOn && s.timeout > 0 && self.blinkSpent >= static_cast<guint>(s.timeout) * 1000U) {
    self.blinkTimer = 0;  // blinking stops with the caret shown, until the next action
    return FALSE;
  }
  self.blinkTimer = g_timeout_add(static_cast<guint>(std::max(phase, 1)), OnBlink, data);
  return FALSE;
}

}  // namespace

void TextEntryImpl::StopBlink() {
  if (blinkTimer != 0) {
    g_source_remove(blinkTimer);
    blinkTimer = 0;
  }
}

void TextEntryImpl::RestartBlink() {
  StopBlink();
  if (!caretOn) {
    caretOn = true;
    QueueCaretRedraw();
  }
  blinkSpent = 0;
  if (!gtk_widget_has_focus(widget) || !editable || HasSelection()) {
    return;
  }
  const BlinkSettings s = BlinkOf(widget);
  if (s.blink) {
    blinkTimer = g_timeout_add(static_cast<guint>(s.time * kBlinkOnPercent / 100), OnBlink, this);
  }
}

// ---- Input method

void TextEntryImpl::UpdateImLocation() {
  if (im == nullptr || layout_ == nullptr) {
    return;
  }
  const Geometry g = GeometryNow();
  GdkRectangle area{g.text.x + CursorLayoutX(cursor) - scroll, g.text.y, 0, g.text.height};
  gtk_im_context_set_cursor_location(im, &area);
}

}  // namespace numora::forms

namespace numora::forms {

namespace {

// ---- Reading what the clipboard or a drop offers

constexpr std::array<const char*, 3> kPasteTargets{"UTF8_STRING", "COMPOUND_TEXT", "STRING"};

struct PasteRequest {
  GtkWidget* widget;  // a reference of its own, so the entry outlives the transfer
  std::size_t step = 0;
  bool atPlace = false;
  std::size_t place = 0;
};

void RequestPaste(GtkClipboard* clipboard, PasteRequest* request);

void OnPasteData(GtkClipboard* clipboard, GtkSelectionData* data, gpointer user) {
  auto* request = static_cast<PasteRequest*>(user);
  const gint length = gtk_selection_data_get_length(data);
  std::string converted;
  std::string_view text;
  bool ok = false;
  if (length >= 0) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    try {
      ok = bytes != nullptr || length == 0
               ? TextFromSelection(
                     gtk_selection_data_get_data_type(data), gtk_selection_data_get_format(data),
                     std::string_view(bytes, static_cast<std::size_t>(length)), converted, text)
               : false;
    } catch (const std::bad_alloc&) {
      ok = false;  // too big to convert: refused, the entry stays as it was
    }
  }
  if (!ok && ++request->step < kPasteTargets.size()) {
    RequestPaste(clipboard, request);
    return;
  }
  if (ok && gtk_widget_get_parent(request->widget) != nullptr) {
    TextEntryImpl& self = Impl(request->widget);
    if (self.editable) {
      const TextEntryImpl::Change change(self);
      if (request->atPlace &&
          (request->place < self.SelectionStart() || request->place > self.SelectionEnd())) {
        self.Select(request->place, request->place);
      }
      if (!self.ReplaceSelection(text)) {
        gtk_widget_error_bell(request->widget);
      }
    }
  }
  g_object_unref(request->widget);
  delete request;
}

void RequestPaste(GtkClipboard* clipboard, PasteRequest* request) {
  gtk_clipboard_request_contents(
      clipboard, gdk_atom_intern_static_string(kPasteTargets[request->step]), OnPasteData, request);
}

void Paste(GtkWidget* widget, GdkAtom selection, bool atPlace, std::size_t place) {
  if (!Impl(widget).editable) {
    gtk_widget_error_bell(widget);
    return;
  }
  auto* request = new PasteRequest{GTK_WIDGET(g_object_ref(widget)), 0, atPlace, place};
  RequestPaste(gtk_widget_get_clipboard(widget, selection), request);
}

void CopySelection(TextEntryImpl& self) {
  if (!self.HasSelection()) {
    return;
  }
  // One copy, held by the clipboard until another owner takes it: the text may change meanwhile.
  std::string* copy = nullptr;
  try {
    copy = new std::string(self.text.Copy(self.SelectionStart(), self.SelectionEnd()));
  } catch (const std::bad_alloc&) {
    gtk_widget_error_bell(self.widget);
    return;
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  if (gtk_clipboard_set_with_data(
          gtk_widget_get_clipboard(self.widget, GDK_SELECTION_CLIPBOARD), targets,
          static_cast<guint>(count),
          [](GtkClipboard* /*clipboard*/, GtkSelectionData* data, guint /*info*/, gpointer held) {
            const auto* text = static_cast<const std::string*>(held);
            gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
          },
          [](GtkClipboard* /*clipboard*/, gpointer held) {
            delete static_cast<std::string*>(held);
          },
          copy) == FALSE) {
    delete copy;
  }
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
}

void DeleteSelection(TextEntryImpl& self) {
  if (!self.editable) {
    gtk_widget_error_bell(self.widget);
    return;
  }
  const TextEntryImpl::Change change(self);
  self.Erase(self.SelectionStart(), self.SelectionEnd());
}

void CutSelection(TextEntryImpl& self) {
  if (!self.editable) {
    gtk_widget_error_bell(self.widget);
    return;
  }
  CopySelection(self);
  DeleteSelection(self);
}

void SelectAll(TextEntryImpl& self) {
  self.Select(0, self.text.Bytes());
}

// ---- Moves and deletes

bool SliceHasRightToLeft(PangoLayout* layout) {
  if (pango_layout_get_direction(layout, 0) == PANGO_DIRECTION_RTL) {
    return true;
  }
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  for (GSList* run = line != nullptr ? line->runs : nullptr; run != nullptr; run = run->next) {
    if ((static_cast<PangoGlyphItem*>(run->data)->item->analysis.level % 2) != 0) {
      return true;
    }
  }
  return false;
}

std::size_t MoveVisually(TextEntryImpl& self, std::size_t from, int count) {
  PangoLayout* layout = self.Layout();
  if (!SliceHasRightToLeft(layout)) {
    // Left to right only: a visual step is a logical one, found without Pango's per-line walk.
    for (; count > 0; --count) {
      from = self.Forward(from, TextEntryImpl::Unit::kCluster);
    }
    for (; count < 0; ++count) {
      from = self.Backward(from, TextEntryImpl::Unit::kCluster);
    }
    return from;
  }
  for (; count != 0; count += count > 0 ? -1 : 1) {
    // The slice around the caret holds its neighbours; lay out again around each new place.
    self.Select(self.bound, from);
    layout = self.Layout();
    int index = self.LayoutIndex(from);
    int trailing = 0;
    int next = 0;
    pango_layout_move_cursor_visually(layout, TRUE, index, 0, count > 0 ? 1 : -1, &next, &trailing);
    if (next < 0) {
      return self.BaseDirection() == PANGO_DIRECTION_LTR ? self.sliceFrom : self.sliceTo;
    }
    if (next == G_MAXINT) {
      return self.BaseDirection() == PANGO_DIRECTION_LTR ? self.sliceTo : self.sliceFrom;
    }
    const char* shown = pango_layout_get_text(layout);
    next = static_cast<int>(g_utf8_offset_to_pointer(shown + next, trailing) - shown);
    from = self.ByteOfLayoutIndex(next);
  }
  return from;
}

enum class Move { kVisual, kWord, kEnds };

void MoveCursor(TextEntryImpl& self, Move move, int count, bool extend) {
  std::size_t to = 0;
  const bool ltr = self.BaseDirection() == PANGO_DIRECTION_LTR;
  if (move == Move::kVisual && self.HasSelection() && !extend) {
    // An arrow ends a selection at its side, as the toolkit's entry does.
    const bool toLogicalEnd = (count > 0) == ltr;
    self.Select(toLogicalEnd ? self.SelectionEnd() : self.SelectionStart(),
                toLogicalEnd ? self.SelectionEnd() : self.SelectionStart());
    return;
  }
  const std::size_t keepBound = self.bound;
  switch (move) {
    case Move::kVisual:
      to = MoveVisually(self, self.cursor, count);
      break;
    case Move::kWord:
      to = count > 0 ? self.Forward(self.cursor, TextEntryImpl::Unit::kWordEnd)
                     : self.Backward(self.cursor, TextEntryImpl::Unit::kWordStart);
      break;
    case Move::kEnds:
      to = count > 0 ? self.text.Bytes() : 0;
      break;
  }
  self.Select(extend ? keepBound : to, to);
}

// What every delete key does first: nothing but a bell when read-only; a selection goes whole.
bool RefusedOrSelectionDeleted(TextEntryImpl& self) {
  if (!self.editable) {
    gtk_widget_error_bell(self.widget);
    return true;
  }
  if (self.HasSelection()) {
    DeleteSelection(self);
    return true;
  }
  return false;
}

void Backspace(TextEntryImpl& self) {
  if (RefusedOrSelectionDeleted(self)) {
    return;
  }
  if (self.cursor == 0) {
    return;
  }
  const std::size_t from = self.Backward(self.cursor, TextEntryImpl::Unit::kCluster);
  const TextEntryImpl::Change change(self);
  if (self.BackspaceDeletesCharacter(self.cursor)) {
    // A decomposed cluster loses its last character only: "é" as e + accent becomes "e".
    const std::string cluster = self.text.Copy(from, self.cursor);
    gchar* nfd =
        g_utf8_normalize(cluster.data(), static_cast<gssize>(cluster.size()), G_NORMALIZE_NFD);
    const std::string_view decomposed = nfd != nullptr ? std::string_view(nfd) : std::string_view();
    const glong chars = g_utf8_strlen(decomposed.data(), static_cast<gssize>(decomposed.size()));
    const std::size_t at = from;
    self.Erase(from, self.cursor);
    if (chars > 1) {
      const auto keep = static_cast<std::size_t>(g_utf8_offset_to_pointer(nfd, chars - 1) - nfd);
      self.Insert(at, decomposed.substr(0, keep));
      self.Select(at + keep, at + keep);
    }
    g_free(nfd);
    return;
  }
  self.Erase(from, self.cursor);
}

void DeleteForward(TextEntryImpl& self, TextEntryImpl::Unit unit) {
  if (RefusedOrSelectionDeleted(self)) {
    return;
  }
  const TextEntryImpl::Change change(self);
  self.Erase(self.cursor, self.Forward(self.cursor, unit));
}

void DeleteWordBack(TextEntryImpl& self) {
  if (RefusedOrSelectionDeleted(self)) {
    return;
  }
  const TextEntryImpl::Change change(self);
  self.Erase(self.Backward(self.cursor, TextEntryImpl::Unit::kWordStart), self.cursor);
}

void EnterText(TextEntryImpl& self, std::string_view utf8) {
  if (!self.editable || !IsValidUtf8(utf8)) {
    return;
  }
  const TextEntryImpl::Change change(self);
  if (self.overwrite && !self.HasSelection() && self.cursor < self.text.Bytes()) {
    self.Erase(self.cursor, self.Forward(self.cursor, TextEntryImpl::Unit::kCluster));
  }
  self.ReplaceSelection(utf8);
}

// ---- Context menu

struct ControlCharacter {
  const char* label;  // GTK's own message, translated in its domain
  const char* utf8;
};
constexpr std::array<ControlCharacter, 10> kControlCharacters{{
    {"LRM _Left-to-right mark", "\u200E"},
    {"RLM _Right-to-left mark", "\u200F"},
    {"LRE Left-to-right _embedding", "\u202A"},
    {"RLE Right-to-left e_mbedding", "\u202B"},
    {"LRO Left-to-right _override", "\u202D"},
    {"RLO Right-to-left o_verride", "\u202E"},
    {"PDF _Pop directional formatting", "\u202C"},
    {"ZWS _Zero width space", "\u200B"},
    {"ZWJ Zero width _joiner", "\u200D"},
    {"ZWNJ Zero width _non-joiner", "\u200C"},
}};

const char* Gtk(const char* message) {
  return g_dgettext("gtk20", message);
}

GtkWidget* AddStockItem(GtkWidget* menu, const char* stock, bool sensitive, GCallback action,
                        GtkWidget* widget) {
  GtkWidget* item = gtk_image_menu_item_new_from_stock(stock, nullptr);
  gtk_widget_set_sensitive(item, sensitive ? TRUE : FALSE);
  g_signal_connect_swapped(item, "activate", action, widget);
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void AddSeparator(GtkWidget* menu) {
  GtkWidget* item = gtk_separator_menu_item_new();
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

struct MenuRequest {
  GtkWidget* widget;
  guint button;
  guint32 time;
};

void PositionAtCaret(GtkMenu* menu, gint* x, gint* y, gboolean* pushIn, gpointer data) {
  auto* widget = static_cast<GtkWidget*>(data);
  TextEntryImpl& self = Impl(widget);
  const Geometry g = self.GeometryNow();
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &originX, &originY);
  GtkRequisition size{};
  gtk_widget_size_request(GTK_WIDGET(menu), &size);
  *x = originX + g.text.x + self.CursorLayoutX(self.cursor) - self.scroll;
  *y = originY + g.inner.y + g.inner.height;
  GdkScreen* screen = gtk_widget_get_screen(widget);
  *x = std::clamp(*x, 0, std::max(0, gdk_screen_get_width(screen) - size.width));
  if (*y + size.height > gdk_screen_get_height(screen)) {
    *y = std::max(0, originY + g.inner.y - size.height);
  }
  *pushIn = FALSE;
}

void PopupMenu(GtkClipboard* /*clipboard*/, GtkSelectionData* data, gpointer user) {
  auto* request = static_cast<MenuRequest*>(user);
  GtkWidget* widget = request->widget;
  if (gtk_widget_get_realized(widget) != FALSE) {
    TextEntryImpl& self = Impl(widget);
    const bool canPaste = self.editable && gtk_selection_data_targets_include_text(data) != FALSE;
    GtkWidget* menu = gtk_menu_new();
    // One menu at a time: the new one replaces the last, and goes with the entry.
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), "numora-menu"))) {
      gtk_widget_destroy(old);
    }
    gtk_menu_attach_to_widget(GTK_MENU(menu), widget, [](GtkWidget* owner, GtkMenu* /*menu*/) {
      g_object_set_data(G_OBJECT(owner), "numora-menu", nullptr);
    });
    g_object_set_data(G_OBJECT(widget), "numora-menu", menu);
    const bool selected = self.HasSelection();
    AddStockItem(menu, GTK_STOCK_CUT, selected && self.editable,
                 G_CALLBACK(+[](GtkWidget* w) { CutSelection(Impl(w)); }), widget);
    AddStockItem(menu, GTK_STOCK_COPY, selected,
                 G_CALLBACK(+[](GtkWidget* w) { CopySelection(Impl(w)); }), widget);
    AddStockItem(menu, GTK_STOCK_PASTE, canPaste,
                 G_CALLBACK(+[](GtkWidget* w) { Paste(w, GDK_SELECTION_CLIPBOARD, false, 0); }),
                 widget);
    AddStockItem(menu, GTK_STOCK_DELETE, selected && self.editable,
                 G_CALLBACK(+[](GtkWidget* w) { DeleteSelection(Impl(w)); }), widget);
    AddSeparator(menu);
    AddStockItem(menu, GTK_STOCK_SELECT_ALL, self.text.Bytes() > 0,
                 G_CALLBACK(+[](GtkWidget* w) { SelectAll(Impl(w)); }), widget);
    if (self.editable) {
      gboolean showIm = TRUE;
      gboolean showUnicode = TRUE;
      g_object_get(gtk_widget_get_settings(widget), "gtk-show-input-method-menu", &showIm,
                   "gtk-show-unicode-menu", &showUnicode, nullptr);
      if (showIm != FALSE || showUnicode != FALSE) {
        AddSeparator(menu);
      }
      if (showIm != FALSE) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(Gtk("Input _Methods"));
        GtkWidget* submenu = gtk_menu_new();
        gtk_im_multicontext_append_menuitems(GTK_IM_MULTICONTEXT(self.im), GTK_MENU_SHELL(submenu));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      }
      if (showUnicode != FALSE) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(Gtk("_Insert Unicode Control Character"));
        GtkWidget* submenu = gtk_menu_new();
        for (const ControlCharacter& control : kControlCharacters) {
          GtkWidget* entry = gtk_menu_item_new_with_mnemonic(Gtk(control.label));
          g_object_set_data(G_OBJECT(entry), "numora-control", const_cast<char*>(control.utf8));
          g_signal_connect(
              entry, "activate", G_CALLBACK(+[](GtkMenuItem* menuItem, gpointer owner) {
                EnterText(Impl(GTK_WIDGET(owner)), static_cast<const char*>(g_object_get_data(
                                                       G_OBJECT(menuItem), "numora-control")));
              }),
              widget);
          gtk_widget_show(entry);
          gtk_menu_shell_append(GTK_MENU_SHELL(submenu), entry);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      }
    }
    if (request->button != 0) {
      gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, request->button,
                     request->time);
    } else {
      gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, PositionAtCaret, widget, 0, request->time);
      gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
    }
  }
  g_object_unref(widget);
  delete request;
}

void RequestMenu(GtkWidget* widget, guint button, guint32 time) {
  auto* request = new MenuRequest{GTK_WIDGET(g_object_ref(widget)), button, time};
  gtk_clipboard_request_contents(gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD),
                                 gdk_atom_intern_static_string("TARGETS"), PopupMenu, request);
}

// ---- Keys

bool HandleKey(GtkWidget* widget, GdkEventKey* event) {
  TextEntryImpl& self = Impl(widget);
  const guint state = event->state & gtk_accelerator_get_default_mod_mask();
  const bool shift = (state & GDK_SHIFT_MASK) != 0;
  const guint mods = state & ~static_cast<guint>(GDK_SHIFT_MASK);
  switch (event->keyval) {
    case GDK_Left:
    case GDK_KP_Left:
    case GDK_Right:
    case GDK_KP_Right: {
      const bool right = event->keyval == GDK_Right || event->keyval == GDK_KP_Right;
      if (mods == GDK_CONTROL_MASK) {
        // Word moves are logical; in a right-to-left text, Right goes back.
        const bool forward = right == (self.BaseDirection() == PANGO_DIRECTION_LTR);
        MoveCursor(self, Move::kWord, forward ? 1 : -1, shift);
      } else if (mods == 0) {
        MoveCursor(self, Move::kVisual, right ? 1 : -1, shift);
      } else {
        return false;
      }
      return true;
    }
    case GDK_Home:
    case GDK_KP_Home:
    case GDK_End:
    case GDK_KP_End:
      if ((mods & ~static_cast<guint>(GDK_CONTROL_MASK)) != 0) {
        return false;
      }
      MoveCursor(self, Move::kEnds,
                 event->keyval == GDK_End || event->keyval == GDK_KP_End ? 1 : -1, shift);
      return true;
    case GDK_BackSpace:
      if (mods == GDK_CONTROL_MASK) {
        DeleteWordBack(self);
      } else if (mods == 0) {
        Backspace(self);
      } else {
        return false;
      }
      return true;
    case GDK_Delete:
    case GDK_KP_Delete:
      if (mods == 0 && shift) {
        CutSelection(self);
      } else if (mods == GDK_CONTROL_MASK && !shift) {
        DeleteForward(self, TextEntryImpl::Unit::kWordEnd);
      } else if (state == 0) {
        DeleteForward(self, TextEntryImpl::Unit::kCluster);
      } else {
        return false;
      }
      return true;
    case GDK_Insert:
    case GDK_KP_Insert:
      if (state == GDK_SHIFT_MASK) {
        Paste(widget, GDK_SELECTION_CLIPBOARD, false, 0);
      } else if (state == GDK_CONTROL_MASK) {
        CopySelection(self);
      } else if (state == 0) {
        self.overwrite = !self.overwrite;
        self.QueueRedraw();
      } else {
        return false;
      }
      return true;
    case GDK_Return:
    case GDK_KP_Enter:
    case GDK_ISO_Enter:
      // The toolkit's entry takes Enter as its own "activate" and does nothing more with it.
      return state == 0;
    case GDK_Menu:
      RequestMenu(widget, 0, event->time);
      return true;
    case GDK_F10:
      if (state == GDK_SHIFT_MASK) {
        RequestMenu(widget, 0, event->time);
        return true;
      }
      return false;
    default:
      break;
  }
  if (mods == GDK_CONTROL_MASK) {
    switch (gdk_keyval_to_lower(event->keyval)) {
      case GDK_a:
        if (shift) {
          self.Select(self.cursor, self.cursor);
        } else {
          SelectAll(self);
        }
        return true;
      case GDK_c:
        if (!shift) {
          CopySelection(self);
          return true;
        }
        return false;
      case GDK_x:
        if (!shift) {
          CutSelection(self);
          return true;
        }
        return false;
      case GDK_v:
        if (!shift) {
          Paste(widget, GDK_SELECTION_CLIPBOARD, false, 0);
          return true;
        }
        return false;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

}  // namespace numora::forms

namespace numora::forms {

// The y of the layout's top: centred on the font's ascent and descent, kept inside the text area.
int TextBaselineY(TextEntryImpl& self) {
  const Geometry g = self.GeometryNow();
  PangoLayout* layout = self.Layout();
  PangoRectangle logical{};
  pango_layout_line_get_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
  const int area = g.text.height * PANGO_SCALE;
  int y = (area - self.ascent_ - self.descent_) / 2 + self.ascent_ + logical.y;
  if (logical.height > area) {
    y = (area - logical.height) / 2;
  } else if (y < 0) {
    y = 0;
  } else if (y + logical.height > area) {
    y = area - logical.height;
  }
  return g.text.y + y / PANGO_SCALE;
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
  const int x = g.text.x - self.scroll;
  const int y = TextBaselineY(self);
  cairo_save(cr);
  cairo_rectangle(cr, g.inner.x, g.inner.y, g.inner.width, g.inner.height);
  cairo_clip(cr);
  gdk_cairo_set_source_color(cr, &style->text[gtk_widget_get_state(widget)]);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  if (self.HasSelection() && self.SelectionEnd() > self.sliceFrom &&
      self.SelectionStart() < self.sliceTo) {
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

void DrawCaret(TextEntryImpl& self, const GdkRectangle& area, const Geometry& g, std::size_t at,
               bool primary) {
  GtkWidget* widget = self.widget;
  PangoLayout* layout = self.Layout();
  const int x = g.text.x - self.scroll + self.CursorLayoutX(at);
  if (self.overwrite && primary && self.preedit.empty() && at < self.sliceTo) {
    // Overwrite: a block over the character that the next key replaces.
    PangoRectangle pos{};
    pango_layout_index_to_pos(layout, self.LayoutIndex(at), &pos);
    GdkColor* colour = nullptr;
    gtk_widget_style_get(widget, "cursor-color", &colour, nullptr);
    cairo_t* cr = gdk_cairo_create(gtk_widget_get_window(widget));
    gdk_cairo_rectangle(cr, &area);
    cairo_clip(cr);
    gdk_cairo_set_source_color(cr,
                               colour != nullptr ? colour : &Look(widget)->text[GTK_STATE_NORMAL]);
    const int left = g.text.x - self.scroll + PANGO_PIXELS(std::min(pos.x, pos.x + pos.width));
    cairo_rectangle(cr, left, TextBaselineY(self), std::max(1, PANGO_PIXELS(std::abs(pos.width))),
                    PANGO_PIXELS(pos.height));
    cairo_fill(cr);
    cairo_destroy(cr);
    if (colour != nullptr) {
      gdk_color_free(colour);
    }
    return;
  }
  GdkRectangle location{x, g.text.y, 0, g.text.height};
  const bool rtl = self.BaseDirection() == PANGO_DIRECTION_RTL;
  const GtkTextDirection direction = rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR;
  // Where text of both directions meets, the caret splits in two, each with a hook showing the
  // direction in which the next character goes (unless the desktop says otherwise).
  gboolean split = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-split-cursor", &split, nullptr);
  const int weakX = g.text.x - self.scroll + self.CursorLayoutX(at, true);
  const bool twoCarets = primary && split != FALSE && weakX != x;
  gtk_draw_insertion_cursor(widget, gtk_widget_get_window(widget), &area, &location,
                            primary ? TRUE : FALSE, direction, twoCarets ? TRUE : FALSE);
  if (twoCarets) {
    GdkRectangle weak{weakX, g.text.y, 0, g.text.height};
    gtk_draw_insertion_cursor(widget, gtk_widget_get_window(widget), &area, &weak, FALSE,
                              rtl ? GTK_TEXT_DIR_LTR : GTK_TEXT_DIR_RTL, TRUE);
  }
}

gboolean Expose(GtkWidget* widget, GdkEventExpose* event) {
  if (event->window != gtk_widget_get_window(widget)) {
    return FALSE;
  }
  TextEntryImpl& self = Impl(widget);
  const Geometry g = self.GeometryNow();
  GtkStyle* style = Look(widget);
  const GtkStateType state = gtk_widget_get_state(widget);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(widget, &allocation);
  gtk_paint_flat_box(style, event->window, state, GTK_SHADOW_NONE, &event->area, widget, "entry_bg",
                     g.inner.x, g.inner.y, g.inner.width, g.inner.height);
  gboolean interiorFocus = TRUE;
  gint focusWidth = 0;
  gtk_widget_style_get(widget, "interior-focus", &interiorFocus, "focus-line-width", &focusWidth,
                       nullptr);
  const bool outerFocus = gtk_widget_has_focus(widget) != FALSE && interiorFocus == FALSE;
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
  cairo_t* cr = gdk_cairo_create(event->window);
  gdk_cairo_region(cr, event->region);
  cairo_clip(cr);
  DrawText(self, cr, g);
  cairo_destroy(cr);
  if (gtk_widget_has_focus(widget) != FALSE && !self.HasSelection() && self.caretOn) {
    DrawCaret(self, event->area, g, self.cursor, true);
  }
  if (self.dropShown) {
    DrawCaret(self, event->area, g, self.dropAt, false);
  }
  return FALSE;
}

// ---- Mouse

void StopAutoscroll(TextEntryImpl& self) {
  if (self.autoscrollTimer != 0) {
    g_source_remove(self.autoscrollTimer);
    self.autoscrollTimer = 0;
  }
}

// Extends the selection to the pointer, by characters, words or all, as the click began.
void SelectTo(TextEntryImpl& self, std::size_t at) {
  if (self.selectUnit == 3) {
    return;
  }
  if (self.selectUnit == 2) {
    const std::size_t start =
        self.Backward(self.text.NextChar(at), TextEntryImpl::Unit::kWordStart);
    const std::size_t end = self.Forward(self.text.PrevChar(at), TextEntryImpl::Unit::kWordEnd);
    if (at < self.selectOrigin) {
      self.Select(self.selectOriginEnd, std::min(start, at));
    } else {
      self.Select(self.selectOrigin, std::max(end, at));
    }
    return;
  }
  self.Select(self.selectOrigin, at);
}

gboolean OnAutoscroll(gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  // The pointer is beyond an edge: the selection grows that way, faster the further out it is.
  const Geometry g = self.GeometryNow();
  const bool left = self.pointerX < g.text.x;
  const int beyond = left ? g.text.x - self.pointerX : self.pointerX - (g.text.x + g.text.width);
  std::size_t at = self.cursor;
  for (int step = 0; step <= beyond / kAutoscrollPixelsPerCharacter; ++step) {
    at = left ? self.Backward(at, TextEntryImpl::Unit::kCluster)
              : self.Forward(at, TextEntryImpl::Unit::kCluster);
  }
  SelectTo(self, at);
  return TRUE;
}

void SelectWordAt(TextEntryImpl& self, std::size_t at) {
  const std::size_t start = self.Backward(self.text.NextChar(at), TextEntryImpl::Unit::kWordStart);
  std::size_t end = self.Forward(start, TextEntryImpl::Unit::kWordEnd);
  if (end < at) {
    end = self.Forward(at, TextEntryImpl::Unit::kWordEnd);
  }
  self.Select(std::min(start, at), end);
}

gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event) {
  TextEntryImpl& self = Impl(widget);
  if (event->window != gtk_widget_get_window(widget)) {
    return FALSE;
  }
  if (gtk_widget_has_focus(widget) == FALSE) {
    self.inClick = true;
    gtk_widget_grab_focus(widget);
    self.inClick = false;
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
        self.selectUnit = 1;
        self.selectOrigin = self.HasSelection() ? self.bound : self.cursor;
        self.selecting = true;
        SelectTo(self, at);
      } else if (self.HasSelection() && at >= self.SelectionStart() && at <= self.SelectionEnd()) {
        // Perhaps the start of a drag of the selection; a plain click ends it on release.
        self.mayDrag = true;
        self.pressX = x;
        self.pressY = static_cast<int>(event->y);
      } else {
        self.selectUnit = 1;
        self.selectOrigin = at;
        self.selecting = true;
        self.Select(at, at);
      }
      break;
    case GDK_2BUTTON_PRESS:
      self.mayDrag = false;
      self.selectUnit = 2;
      SelectWordAt(self, at);
      self.selectOrigin = self.SelectionStart();
      self.selectOriginEnd = self.SelectionEnd();
      self.selecting = true;
      break;
    case GDK_3BUTTON_PRESS:
      self.mayDrag = false;
      self.selectUnit = 3;
      SelectAll(self);
      self.selecting = true;
      break;
    default:
      break;
  }
  return TRUE;
}

gboolean ButtonRelease(GtkWidget* widget, GdkEventButton* event) {
  TextEntryImpl& self = Impl(widget);
  if (event->button != 1) {
    return FALSE;
  }
  if (self.mayDrag) {
    self.mayDrag = false;
    const std::size_t at = self.ByteAtX(static_cast<int>(event->x));
    self.Select(at, at);
  }
  self.selecting = false;
  StopAutoscroll(self);
  return TRUE;
}

GtkTargetList* TextTargets() {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  return list;
}

gboolean MotionNotify(GtkWidget* widget, GdkEventMotion* event) {
  TextEntryImpl& self = Impl(widget);

  const auto x = static_cast<int>(event->x);
  const auto y = static_cast<int>(event->y);
  if (self.mayDrag) {
    if (gtk_drag_check_threshold(widget, self.pressX, self.pressY, x, y) != FALSE) {
      self.mayDrag = false;
      GtkTargetList* targets = TextTargets();
      const auto actions = static_cast<GdkDragAction>(
          self.editable ? (GDK_ACTION_COPY | GDK_ACTION_MOVE) : GDK_ACTION_COPY);
      gtk_drag_begin(widget, targets, actions, 1, reinterpret_cast<GdkEvent*>(event));
      gtk_target_list_unref(targets);
    }
    return TRUE;
  }
  if (!self.selecting) {
    return FALSE;
  }
  self.pointerX = x;
  const Geometry g = self.GeometryNow();
  if (x < g.text.x || x >= g.text.x + g.text.width) {
    if (self.autoscrollTimer == 0) {
      self.autoscrollTimer = g_timeout_add(kAutoscrollMs, OnAutoscroll, &self);
    }
  } else {
    StopAutoscroll(self);
  }
  SelectTo(self, self.ByteAtX(x));
  return TRUE;
}

// ---- Drag and drop

void DragBegin(GtkWidget* /*widget*/, GdkDragContext* context) {
  gtk_drag_set_icon_default(context);
}

void DragDataGet(GtkWidget* widget, GdkDragContext* /*context*/, GtkSelectionData* data,
                 guint /*info*/, guint /*time*/) {
  TextEntryImpl& self = Impl(widget);
  if (self.HasSelection()) {
    const std::string chosen = self.text.Copy(self.SelectionStart(), self.SelectionEnd());
    gtk_selection_data_set_text(data, chosen.data(), static_cast<gint>(chosen.size()));
  }
}

void DragDataDelete(GtkWidget* widget, GdkDragContext* /*context*/) {
  TextEntryImpl& self = Impl(widget);
  if (self.editable && self.HasSelection()) {
    DeleteSelection(self);
  }
}

void DragLeave(GtkWidget* widget, GdkDragContext* /*context*/, guint /*time*/) {
  TextEntryImpl& self = Impl(widget);
  self.dropShown = false;
  self.QueueRedraw();
}

// Where a drop at x would go, or false when this entry takes no drop there.
bool DropPlace(GtkWidget* widget, GdkDragContext* context, int x, std::size_t& at) {
  TextEntryImpl& self = Impl(widget);
  if (!self.editable || gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
    return false;
  }
  at = self.ByteAtX(x);
  // Text dropped onto itself would go nowhere.
  return !(gtk_drag_get_source_widget(context) == widget && self.HasSelection() &&
           at >= self.SelectionStart() && at <= self.SelectionEnd());
}

gboolean DragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint /*y*/, guint time) {
  TextEntryImpl& self = Impl(widget);
  std::size_t at = 0;
  if (!DropPlace(widget, context, x, at)) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    if (self.dropShown) {
      self.dropShown = false;
      self.QueueRedraw();
    }
    return TRUE;
  }
  GdkDragAction action = gdk_drag_context_get_suggested_action(context);
  if (gtk_drag_get_source_widget(context) == widget &&
      (gdk_drag_context_get_actions(context) & GDK_ACTION_MOVE) != 0) {
    action = GDK_ACTION_MOVE;  // within the entry, a drag moves the text
  }
  gdk_drag_status(context, action, time);
  self.dropAt = at;
  self.dropShown = true;
  self.QueueRedraw();
  return TRUE;
}

gboolean DragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint /*y*/, guint time) {
  std::size_t at = 0;
  if (DropPlace(widget, context, x, at)) {
    Impl(widget).dropAt = at;
    gtk_drag_get_data(widget, context, gtk_drag_dest_find_target(widget, context, nullptr), time);
  } else {
    gtk_drag_finish(context, FALSE, FALSE, time);
  }
  return TRUE;
}

void DragDataReceived(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                      GtkSelectionData* data, guint /*info*/, guint time) {
  TextEntryImpl& self = Impl(widget);
  self.dropShown = false;
  std::string converted;
  std::string_view text;
  const gint length = gtk_selection_data_get_length(data);
  bool ok = false;
  if (length > 0 && self.editable) {
    try {
      ok = TextFromSelection(
          gtk_selection_data_get_data_type(data), gtk_selection_data_get_format(data),
          std::string_view(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                           static_cast<std::size_t>(length)),
          converted, text);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    self.QueueRedraw();
    return;
  }
  const bool fromHere = gtk_drag_get_source_widget(context) == widget;
  const bool move = gdk_drag_context_get_selected_action(context) == GDK_ACTION_MOVE;
  {
    const TextEntryImpl::Change change(self);
    const std::size_t at = self.dropAt;
    if (fromHere && move && self.HasSelection()) {
      // A move within the entry is one change: the text leaves its place and lands at the drop.
      const std::size_t from = self.SelectionStart();
      const std::size_t to = self.SelectionEnd();
      const std::size_t landing = at > to ? at - (to - from) : at;
      self.Erase(from, to);
      self.Insert(landing, text);
      self.Select(landing, landing + text.size());
      gtk_drag_finish(context, TRUE, FALSE, time);
      return;
    }
    self.Select(at, at);
    self.Insert(at, text);
    self.Select(at, at + text.size());
  }
  gtk_drag_finish(context, TRUE, move, time);
}

// ---- Focus, keys and the input method

gboolean KeyPress(GtkWidget* widget, GdkEventKey* event) {
  TextEntryImpl& self = Impl(widget);
  self.RestartBlink();
  if (self.editable && gtk_im_context_filter_keypress(self.im, event) != FALSE) {
    // Typed text arrives through "commit".
    return TRUE;
  }
  if (HandleKey(widget, event)) {
    return TRUE;
  }
  return GTK_WIDGET_CLASS(numora_text_entry_parent_class)->key_press_event(widget, event);
}

gboolean KeyRelease(GtkWidget* widget, GdkEventKey* event) {
  TextEntryImpl& self = Impl(widget);
  if (self.editable && gtk_im_context_filter_keypress(self.im, event) != FALSE) {
    return TRUE;
  }
  return GTK_WIDGET_CLASS(numora_text_entry_parent_class)->key_release_event(widget, event);
}

gboolean FocusIn(GtkWidget* widget, GdkEventFocus* /*event*/) {
  TextEntryImpl& self = Impl(widget);
  if (self.editable) {
    gtk_im_context_focus_in(self.im);
  }
  self.RestartBlink();
  self.QueueRedraw();
  return FALSE;
}

gboolean FocusOut(GtkWidget* widget, GdkEventFocus* /*event*/) {
  TextEntryImpl& self = Impl(widget);
  gtk_im_context_focus_out(self.im);
  self.StopBlink();
  self.QueueRedraw();
  return FALSE;
}

void GrabFocus(GtkWidget* widget) {
  TextEntryImpl& self = Impl(widget);
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->grab_focus(widget);
  gboolean selectOnFocus = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-entry-select-on-focus", &selectOnFocus,
               nullptr);
  // Reached by keyboard, an editable entry selects its text, ready to be typed over.
  if (self.editable && !self.inClick && selectOnFocus != FALSE) {
    SelectAll(self);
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
  if (self.preeditAttrs != nullptr) {
    pango_attr_list_unref(self.preeditAttrs);
  }
  self.preedit = text != nullptr && IsValidUtf8(text) ? text : "";
  self.preeditAttrs = attrs;
  self.preeditCursor = cursor;
  g_free(text);
  self.Invalidate();
  self.UpdateView();
  self.QueueRedraw();
}

gboolean OnRetrieveSurrounding(GtkIMContext* context, gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  // A few hundred characters around the caret are all any input method looks at.
  std::size_t from = self.cursor;
  std::size_t to = self.cursor;
  for (std::size_t n = 0; n < kSliceChars; ++n) {
    from = self.text.PrevChar(from);
    to = self.text.NextChar(to);
  }
  const std::string around = self.text.Copy(from, to);
  gtk_im_context_set_surrounding(context, around.data(), static_cast<gint>(around.size()),
                                 static_cast<gint>(self.cursor - from));
  return TRUE;
}

gboolean OnDeleteSurrounding(GtkIMContext* /*context*/, gint offset, gint chars, gpointer data) {
  TextEntryImpl& self = *static_cast<TextEntryImpl*>(data);
  if (!self.editable) {
    return TRUE;
  }
  const std::size_t caretChar = self.text.CharOfByte(self.cursor);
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
  TextEntryImpl& self = Impl(widget);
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
  gtk_im_context_set_client_window(self.im, window);
}

void Unrealize(GtkWidget* widget) {
  TextEntryImpl& self = Impl(widget);
  gtk_im_context_set_client_window(self.im, nullptr);
  GtkClipboard* primary = gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY);
  if (gtk_clipboard_get_owner(primary) == G_OBJECT(widget)) {
    gtk_clipboard_clear(primary);
  }
  ForgetLook(widget);
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->unrealize(widget);
}

void SizeRequest(GtkWidget* widget, GtkRequisition* requisition) {
  RequestSize(Impl(widget), requisition);
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  TextEntryImpl& self = Impl(widget);
  if (gtk_widget_get_realized(widget) != FALSE) {
    const Geometry g = self.GeometryNow();
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y + g.frameY,
                           allocation->width, g.frameHeight);
  }
  self.Invalidate();
  self.UpdateView();
}

void StyleSet(GtkWidget* widget, GtkStyle* previous) {
  if (gtk_widget_get_realized(widget) != FALSE) {
    FindLook(widget);
  }
  StyleChanged(Impl(widget));
  SetBackground(widget);
  GTK_WIDGET_CLASS(numora_text_entry_parent_class)->style_set(widget, previous);
}

void StateChanged(GtkWidget* widget, GtkStateType /*previous*/) {
  SetBackground(widget);
  gtk_widget_queue_draw(widget);
}

void DirectionChanged(GtkWidget* widget, GtkTextDirection previous) {
  StyleChanged(Impl(widget));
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
    StopAutoscroll(*entry->impl);
  }
  G_OBJECT_CLASS(numora_text_entry_parent_class)->dispose(object);
}

// ---- GtkEditable: character offsets, -1 for the end; changes from code, not from the user,
// so they are not refused when read-only (the toolkit's entry does the same).

std::size_t ByteOfOffset(TextEntryImpl& self, gint offset) {
  return offset < 0 ? self.text.Bytes() : self.text.ByteOfChar(static_cast<std::size_t>(offset));
}

void EditableInsert(GtkEditable* editable, const gchar* text, gint length, gint* position) {
  TextEntryImpl& self = Impl(GTK_WIDGET(editable));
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
  TextEntryImpl& self = Impl(GTK_WIDGET(editable));
  const std::size_t from = ByteOfOffset(self, start);
  const std::size_t to = ByteOfOffset(self, end);
  const TextEntryImpl::Change change(self);
  self.Erase(std::min(from, to), std::max(from, to));
}

gchar* EditableChars(GtkEditable* editable, gint start, gint end) {
  TextEntryImpl& self = Impl(GTK_WIDGET(editable));
  const std::size_t from = ByteOfOffset(self, start);
  const std::size_t to = std::max(from, ByteOfOffset(self, end));
  const std::string copy = self.text.Copy(from, to);
  return g_strndup(copy.data(), copy.size());
}

void EditableSelect(GtkEditable* editable, gint start, gint end) {
  TextEntryImpl& self = Impl(GTK_WIDGET(editable));
  self.Select(ByteOfOffset(self, start), ByteOfOffset(self, end));
}

gboolean EditableSelection(GtkEditable* editable, gint* start, gint* end) {
  TextEntryImpl& self = Impl(GTK_WIDGET(editable));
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
  TextEntryImpl& self = Impl(GTK_WIDGET(editable));
  const std::size_t at = ByteOfOffset(self, position);
  self.Select(at, at);
}

gint EditableGetPosition(GtkEditable* editable) {
  TextEntryImpl& self = Impl(GTK_WIDGET(editable));
  return static_cast<gint>(self.text.CharOfByte(self.cursor));
}

enum { kPropEditable = 1 };

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  if (id == kPropEditable) {
    TextEntrySetEditable(GTK_WIDGET(object), g_value_get_boolean(value) != FALSE);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  if (id == kPropEditable) {
    g_value_set_boolean(value, Impl(GTK_WIDGET(object)).editable ? TRUE : FALSE);
  } else {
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
  return Impl(entry).text.Contiguous();
}

const GapBuffer& TextEntryBuffer(GtkWidget* entry) {
  return Impl(entry).text;
}

bool TextEntrySetText(GtkWidget* entry, std::string_view text) {
  TextEntryImpl& self = Impl(entry);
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
  TextEntryImpl& self = Impl(entry);
  if (self.editable != editable) {
    self.editable = editable;
    if (!editable) {
      gtk_im_context_reset(self.im);
    }
    self.RestartBlink();
    self.QueueRedraw();
  }
}

bool TextEntryEditable(GtkWidget* entry) {
  return Impl(entry).editable;
}

std::size_t TextEntryCursor(GtkWidget* entry) {
  return Impl(entry).cursor;
}

std::size_t TextEntrySelectionBound(GtkWidget* entry) {
  return Impl(entry).bound;
}

void TextEntrySelect(GtkWidget* entry, std::size_t bound, std::size_t cursor) {
  TextEntryImpl& self = Impl(entry);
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
  TextEntryImpl& self = Impl(entry);
  if (!self.editable || !IsValidUtf8(text) || at > self.text.Bytes() ||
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
  TextEntryImpl& self = Impl(entry);
  if (!self.editable) {
    return;
  }
  const TextEntryImpl::Change change(self);
  self.Erase(from, to);
}

void TextEntryCopy(GtkWidget* entry) {
  CopySelection(Impl(entry));
}

void TextEntryCut(GtkWidget* entry) {
  CutSelection(Impl(entry));
}

void TextEntryPaste(GtkWidget* entry) {
  Paste(entry, GDK_SELECTION_CLIPBOARD, false, 0);
}

bool TextEntryCharacterBox(GtkWidget* entry, std::size_t byte, GdkRectangle& box) {
  TextEntryImpl& self = Impl(entry);
  PangoLayout* layout = self.Layout();
  if (byte < self.sliceFrom || byte >= self.sliceTo) {
    return false;
  }
  PangoRectangle pos{};
  pango_layout_index_to_pos(layout, self.LayoutIndex(byte), &pos);
  const Geometry g = self.GeometryNow();
  box = {g.text.x - self.scroll + PANGO_PIXELS(std::min(pos.x, pos.x + pos.width)),
         TextBaselineY(self) + PANGO_PIXELS(pos.y), PANGO_PIXELS(std::abs(pos.width)),
         PANGO_PIXELS(pos.height)};
  return true;
}

GtkIMContext* TextEntryInputMethod(GtkWidget* entry) {
  return Impl(entry).im;
}

std::size_t TextEntryByteAtX(GtkWidget* entry, int x) {
  return Impl(entry).ByteAtX(x);
}

std::pair<std::size_t, std::size_t> TextEntryLaidOut(GtkWidget* entry) {
  TextEntryImpl& self = Impl(entry);
  self.Layout();
  return {self.sliceFrom, self.sliceTo};
}

int TextEntryCaretX(GtkWidget* entry) {
  TextEntryImpl& self = Impl(entry);
  self.Layout();
  return self.GeometryNow().text.x + self.CursorLayoutX(self.cursor) - self.scroll;
}

}  // namespace numora::forms

using numora::forms::TextEntryImpl;

extern "C" {

static void numora_text_entry_init(NumoraTextEntry* self) {
  GtkWidget* widget = GTK_WIDGET(self);
  self->impl = new TextEntryImpl(widget);
  gtk_widget_set_can_focus(widget, TRUE);
  TextEntryImpl& impl = *self->impl;
  impl.im = gtk_im_multicontext_new();
  g_signal_connect(impl.im, "commit", G_CALLBACK(numora::forms::OnCommit), &impl);
  g_signal_connect(impl.im, "preedit-changed", G_CALLBACK(numora::forms::OnPreeditChanged), &impl);
  g_signal_connect(impl.im, "retrieve-surrounding",
                   G_CALLBACK(numora::forms::OnRetrieveSurrounding), &impl);
  g_signal_connect(impl.im, "delete-surrounding", G_CALLBACK(numora::forms::OnDeleteSurrounding),
                   &impl);
  // Drops go through the standard signals, so a handler connected before ours can refuse them.
  gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_HIGHLIGHT, nullptr, 0,
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  gtk_drag_dest_add_text_targets(widget);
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
  widgetClass->drag_begin = DragBegin;
  widgetClass->drag_data_get = DragDataGet;
  widgetClass->drag_data_delete = DragDataDelete;
  widgetClass->drag_leave = DragLeave;
  widgetClass->drag_motion = DragMotion;
  widgetClass->drag_drop = DragDrop;
  widgetClass->drag_data_received = DragDataReceived;
  widgetClass->get_accessible = NewTextEntryAccessible;
  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  g_object_class_install_property(
      objectClass, kPropEditable,
      g_param_spec_boolean("editable", "Editable", "Whether the text can be changed", TRUE,
                           G_PARAM_READWRITE));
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
