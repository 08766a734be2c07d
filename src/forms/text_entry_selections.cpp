// The entry's selections: the clipboard, PRIMARY, and drag and drop of text in, out and within
// it. Every paste and every drop reads the data offered through ReadSelectionText.

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "forms/selection_transfers.hpp"
#include "forms/text_entry_private.hpp"

namespace numora::forms {

namespace {

bool IsAtom(GdkAtom atom, const char* name) {
  return atom == gdk_atom_intern_static_string(name);
}

std::string_view UpToNul(std::string_view data) {
  const std::size_t nul = data.find('\0');
  return nul == std::string_view::npos ? data : data.substr(0, nul);
}

// Every text target as a table, for the selections the entry owns.
class TextTargetTable {
 public:
  TextTargetTable() {
    GtkTargetList* list = TextTargets();
    entries_ = gtk_target_table_new_from_list(list, &count_);
    gtk_target_list_unref(list);
  }
  TextTargetTable(const TextTargetTable&) = delete;
  TextTargetTable& operator=(const TextTargetTable&) = delete;
  TextTargetTable(TextTargetTable&&) = delete;
  TextTargetTable& operator=(TextTargetTable&&) = delete;
  ~TextTargetTable() { gtk_target_table_free(entries_, count_); }

  [[nodiscard]] GtkTargetEntry* Entries() const { return entries_; }
  [[nodiscard]] guint Count() const { return static_cast<guint>(count_); }

 private:
  GtkTargetEntry* entries_ = nullptr;
  gint count_ = 0;
};

// The text targets the toolkit converts slowly are converted here, to the same bytes; a copy too
// big to make leaves `data` empty, which the toolkit tells the reader as a refusal.
void SetSelectionText(GtkSelectionData* data, std::string_view text) {
  const GdkAtom target = gtk_selection_data_get_target(data);
  const std::optional<TTextTarget> converted = TextTargetOf(target);
  if (!converted) {
    if (text.size() <= static_cast<std::size_t>(std::numeric_limits<gint>::max())) {
      gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
    }
    return;
  }
  std::string out;
  try {
    AppendConverted(*converted, text, 0, ConvertedEnd(*converted, text),
                    std::numeric_limits<std::size_t>::max(), out);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (out.size() <= static_cast<std::size_t>(std::numeric_limits<gint>::max())) {
    gtk_selection_data_set(data, target, 8, reinterpret_cast<const guchar*>(out.data()),
                           static_cast<gint>(out.size()));
  }
}

// Serves [from, to) of the text where it lies when it lies in one piece (GTK makes the copy it
// sends from); only a range the gap splits is put together first.
void SetSelectionRange(GtkSelectionData* data, const GapBuffer& text, std::size_t from,
                       std::size_t to) {
  const auto [first, second] = text.Pieces(from, to);
  if (second.empty()) {
    SetSelectionText(data, first);
    return;
  }
  try {
    std::string joined;
    joined.reserve(first.size() + second.size());
    joined.append(first).append(second);
    SetSelectionText(data, joined);
  } catch (const std::bad_alloc&) {
    // No room to put it together: refused, as SetSelectionText refuses what it has no room for.
  }
}

}  // namespace

std::optional<CheckedText> TextFromSelection(GdkAtom type, int format, std::string_view data,
                                             std::string& converted) {
  if (format != 8) {
    return std::nullopt;
  }
  // The toolkit's entry reads the reply as a C string: what follows a NUL is dropped.
  const std::string_view bytes = UpToNul(data);
  if (IsAtom(type, "UTF8_STRING") || IsAtom(type, "text/plain;charset=utf-8") ||
      IsAtom(type, "text/plain")) {
    // Taken where it lies: a hundred megabytes are not copied once more on the way in.
    return CheckedText::Of(bytes);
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
    return CheckedText::Of(out);
  }
  if (IsAtom(type, "COMPOUND_TEXT") || IsAtom(type, "TEXT")) {
    gchar** list = nullptr;
    const std::string copy(bytes);
    const int count = gdk_text_property_to_utf8_list_for_display(
        gdk_display_get_default(), type, format, reinterpret_cast<const guchar*>(copy.data()),
        static_cast<gint>(copy.size()), &list);
    if (count > 0) {
      out.assign(list[0]);
    }
    g_strfreev(list);
    return count > 0 ? CheckedText::Of(out) : std::nullopt;
  }
  return std::nullopt;
}

GtkTargetList* TextTargets() {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  return list;
}

std::optional<CheckedText> ReadSelectionText(GtkSelectionData* data, std::string& converted) {
  const gint length = gtk_selection_data_get_length(data);
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  if (length < 0 || (bytes == nullptr && length > 0)) {
    return std::nullopt;
  }
  try {
    return TextFromSelection(
        gtk_selection_data_get_data_type(data), gtk_selection_data_get_format(data),
        length == 0 ? std::string_view()
                    : std::string_view(bytes, static_cast<std::size_t>(length)),
        converted);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // too big to convert: refused, the entry stays as it was
  }
}

// ---- The clipboard and PRIMARY

namespace {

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
  std::string converted;
  const std::optional<CheckedText> text = ReadSelectionText(data, converted);
  if (!text && ++request->step < kPasteTargets.size()) {
    RequestPaste(clipboard, request);
    return;
  }
  if (text && gtk_widget_get_parent(request->widget) != nullptr) {
    EntryWidget& self = EntryOf(request->widget);
    if (self.Editable()) {
      const EditCore::Change change(self.core);
      if (request->atPlace &&
          (request->place < self.SelectionStart() || request->place > self.SelectionEnd())) {
        self.Select(request->place, request->place);
      }
      // Its notifications go out together once it is in, as the toolkit's entry sends them.
      g_object_freeze_notify(G_OBJECT(request->widget));
      if (!self.ReplaceSelection(*text)) {
        gtk_widget_error_bell(request->widget);
      }
      g_object_thaw_notify(G_OBJECT(request->widget));
    }
  }
  g_object_unref(request->widget);
  delete request;
}

void RequestPaste(GtkClipboard* clipboard, PasteRequest* request) {
  // Paste() below sets step to 0; clang-tidy 19's analyzer (Debian 13) loses that initialiser
  // across the new-expression and calls it undefined, where 14's follows it.
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
  const GdkAtom target = gdk_atom_intern_static_string(kPasteTargets[request->step]);
  gtk_clipboard_request_contents(clipboard, target, OnPasteData, request);
}

}  // namespace

void Paste(GtkWidget* widget, GdkAtom selection, bool atPlace, std::size_t place) {
  if (EntryOf(widget).RefusedReadOnly()) {
    return;
  }
  auto* request = new PasteRequest{GTK_WIDGET(g_object_ref(widget)), 0, atPlace, place};
  RequestPaste(gtk_widget_get_clipboard(widget, selection), request);
}

void CopySelection(EntryWidget& self) {
  if (!self.HasSelection()) {
    return;
  }
  // One copy, held by the clipboard until another owner takes it (the text may change
  // meanwhile), and by the transfers that serve it until they end.
  using Held = std::shared_ptr<const std::string>;
  Held* held = nullptr;
  try {
    held = new Held(std::make_shared<const std::string>(
        self.Text().Copy(self.SelectionStart(), self.SelectionEnd())));
  } catch (const std::bad_alloc&) {
    gtk_widget_error_bell(self.widget);
    return;
  }
  const TextTargetTable targets;
  GtkClipboard* clipboard = gtk_widget_get_clipboard(self.widget, GDK_SELECTION_CLIPBOARD);
  if (gtk_clipboard_set_with_data(
          clipboard, targets.Entries(), targets.Count(),
          [](GtkClipboard* /*clipboard*/, GtkSelectionData* data, guint /*info*/, gpointer copy) {
            SetSelectionText(data, **static_cast<const Held*>(copy));
          },
          [](GtkClipboard* /*clipboard*/, gpointer copy) {
            StopServingSelection(GDK_SELECTION_CLIPBOARD, copy);
            delete static_cast<Held*>(copy);
          },
          held) == FALSE) {
    delete held;
    return;
  }
  // Served while the clipboard holds it: its clearing stops the serving before it goes.
  ServeSelection(GDK_SELECTION_CLIPBOARD, held,
                 {[held] { return (*held)->size(); }, [held] { return *held; }});
  // What the user copied outlives the program: at its end the toolkit hands it to the desktop's
  // clipboard manager, if one runs.
  gtk_clipboard_set_can_store(clipboard, targets.Entries(), static_cast<gint>(targets.Count()));
}

void CutSelection(EntryWidget& self) {
  // Copied even when read-only, where only the bell says that nothing was cut: the toolkit's
  // entry does the same.
  CopySelection(self);
  if (self.HasSelection()) {
    self.DeleteSelection();
  } else {
    self.RefusedReadOnly();
  }
}

namespace {

// The selection as it is now, shared with the transfers of PRIMARY that serve the same bytes.
std::shared_ptr<const std::string> PrimaryText(const EntryWidget& entry) {
  static std::weak_ptr<const std::string> last;
  const std::size_t from = entry.SelectionStart();
  const std::size_t to = entry.SelectionEnd();
  std::shared_ptr<const std::string> text = last.lock();
  if (!text || !(entry.Text().Pieces(from, to) == *text)) {
    text = std::make_shared<const std::string>(entry.Text().Copy(from, to));
    last = text;
  }
  return text;
}

}  // namespace

void UpdatePrimary(EntryWidget& self) {
  if (!self.HasSelection()) {
    ReleasePrimary(self.widget);
    return;
  }
  // Whoever reads PRIMARY gets the selection as it is at that moment.
  const TextTargetTable targets;
  if (gtk_clipboard_set_with_owner(
          gtk_widget_get_clipboard(self.widget, GDK_SELECTION_PRIMARY), targets.Entries(),
          targets.Count(),
          [](GtkClipboard* /*clipboard*/, GtkSelectionData* data, guint /*info*/, gpointer owner) {
            const EntryWidget& entry = EntryOf(GTK_WIDGET(owner));
            SetSelectionRange(data, entry.Text(), entry.SelectionStart(), entry.SelectionEnd());
          },
          [](GtkClipboard* /*clipboard*/, gpointer owner) {
            StopServingSelection(GDK_SELECTION_PRIMARY, owner);
            EntryWidget& entry = EntryOf(GTK_WIDGET(owner));
            // Another program took PRIMARY: our selection is no longer the selection.
            if (entry.HasSelection()) {
              entry.Select(entry.Cursor(), entry.Cursor());
            }
          },
          G_OBJECT(self.widget)) == FALSE) {
    return;
  }
  GtkWidget* widget = self.widget;
  ServeSelection(GDK_SELECTION_PRIMARY, widget,
                 {[widget] {
                    const EntryWidget& entry = EntryOf(widget);
                    return entry.SelectionEnd() - entry.SelectionStart();
                  },
                  [widget] { return PrimaryText(EntryOf(widget)); }});
}

void ReleasePrimary(GtkWidget* widget) {
  GtkClipboard* primary = gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY);
  if (gtk_clipboard_get_owner(primary) == G_OBJECT(widget)) {
    gtk_clipboard_clear(primary);
  }
}

// ---- Drag and drop

void EntryWidget::ShowDropCaret(std::size_t at) {
  dropAt_ = at;
  dropShown_ = true;
  QueueRedraw();
}

void EntryWidget::HideDropCaret() {
  if (dropShown_) {
    dropShown_ = false;
    QueueRedraw();
  }
}

void StartDrag(GtkWidget* widget, GdkEvent* event) {
  GtkTargetList* targets = TextTargets();
  const auto actions = static_cast<GdkDragAction>(
      EntryOf(widget).Editable() ? (GDK_ACTION_COPY | GDK_ACTION_MOVE) : GDK_ACTION_COPY);
  gtk_drag_begin(widget, targets, actions, 1, event);
  gtk_target_list_unref(targets);
}

void MakeDropTarget(GtkWidget* widget) {
  // Drops go through the standard signals, so a handler connected before ours can refuse them.
  gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_HIGHLIGHT, nullptr, 0,
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  gtk_drag_dest_add_text_targets(widget);
}

namespace {

void DragBegin(GtkWidget* widget, GdkDragContext* context) {
  gtk_drag_set_icon_default(context);
  EntryWidget& self = EntryOf(widget);
  self.dragged = DraggedText{self.SelectionStart(), self.SelectionEnd(), self.TextEdits()};
}

void DragEnd(GtkWidget* widget, GdkDragContext* /*context*/) {
  EntryOf(widget).dragged.reset();
}

void DragDataGet(GtkWidget* widget, GdkDragContext* /*context*/, GtkSelectionData* data,
                 guint /*info*/, guint /*time*/) {
  const EntryWidget& self = EntryOf(widget);
  const std::optional<DraggedText>& dragged = self.dragged;
  if (dragged && dragged->textEdits == self.TextEdits() && dragged->from < dragged->to) {
    SetSelectionRange(data, self.Text(), dragged->from, dragged->to);
  }
}

void DragDataDelete(GtkWidget* widget, GdkDragContext* /*context*/) {
  EntryWidget& self = EntryOf(widget);
  if (!self.dragged || self.dragged->textEdits != self.TextEdits() || !self.Editable()) {
    return;
  }
  const DraggedText dragged = *self.dragged;
  self.dragged.reset();  // one DELETE for one drag
  const EditCore::Change change(self.core);
  self.DeleteText(dragged.from, dragged.to);
}

void DragLeave(GtkWidget* widget, GdkDragContext* /*context*/, guint /*time*/) {
  EntryOf(widget).HideDropCaret();
}

// Where a drop at x would go, or false when this entry takes no drop there.
bool DropPlace(GtkWidget* widget, GdkDragContext* context, int x, std::size_t& at) {
  EntryWidget& self = EntryOf(widget);
  if (!self.Editable() || gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
    return false;
  }
  at = self.ByteAtX(x);
  // Text dropped onto itself would go nowhere.
  return !(gtk_drag_get_source_widget(context) == widget && self.HasSelection() &&
           at >= self.SelectionStart() && at <= self.SelectionEnd());
}

gboolean DragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint /*y*/, guint time) {
  EntryWidget& self = EntryOf(widget);
  std::size_t at = 0;
  if (!DropPlace(widget, context, x, at)) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    self.HideDropCaret();
    return TRUE;
  }
  GdkDragAction action = gdk_drag_context_get_suggested_action(context);
  if (gtk_drag_get_source_widget(context) == widget &&
      (gdk_drag_context_get_actions(context) & GDK_ACTION_MOVE) != 0) {
    action = GDK_ACTION_MOVE;  // within the entry, a drag moves the text
  }
  gdk_drag_status(context, action, time);
  self.ShowDropCaret(at);
  return TRUE;
}

gboolean DragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint /*y*/, guint time) {
  std::size_t at = 0;
  if (DropPlace(widget, context, x, at)) {
    EntryOf(widget).ShowDropCaret(at);
    gtk_drag_get_data(widget, context, gtk_drag_dest_find_target(widget, context, nullptr), time);
  } else {
    gtk_drag_finish(context, FALSE, FALSE, time);
  }
  return TRUE;
}

void DragDataReceived(GtkWidget* widget, GdkDragContext* context, gint /*x*/, gint /*y*/,
                      GtkSelectionData* data, guint /*info*/, guint time) {
  EntryWidget& self = EntryOf(widget);
  const std::size_t at = self.DropAt();
  self.HideDropCaret();
  std::string converted;
  const std::optional<CheckedText> text =
      self.Editable() ? ReadSelectionText(data, converted) : std::nullopt;
  if (!text) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return;
  }
  const bool fromHere = gtk_drag_get_source_widget(context) == widget;
  const bool move = gdk_drag_context_get_selected_action(context) == GDK_ACTION_MOVE;
  {
    const EditCore::Change change(self.core);
    if (fromHere && move && self.dragged && self.dragged->textEdits == self.TextEdits()) {
      // A move within the entry is one change: the text leaves its place and lands at the drop.
      const std::size_t from = self.dragged->from;
      const std::size_t to = self.dragged->to;
      const std::size_t landing = at > to ? at - (to - from) : std::min(at, from);
      self.DeleteText(from, to);
      const std::size_t end = self.InsertText(landing, *text);
      self.Select(landing, end);
      gtk_drag_finish(context, TRUE, FALSE, time);
      return;
    }
    self.Select(at, at);
    const std::size_t end = self.InsertText(at, *text);
    self.Select(at, end);
  }
  gtk_drag_finish(context, TRUE, move, time);
}

}  // namespace

void InstallDragAndDrop(GtkWidgetClass* widgetClass) {
  widgetClass->drag_begin = DragBegin;
  widgetClass->drag_end = DragEnd;
  widgetClass->drag_data_get = DragDataGet;
  widgetClass->drag_data_delete = DragDataDelete;
  widgetClass->drag_leave = DragLeave;
  widgetClass->drag_motion = DragMotion;
  widgetClass->drag_drop = DragDrop;
  widgetClass->drag_data_received = DragDataReceived;
}

}  // namespace numora::forms
