// The entry's selections: the clipboard, PRIMARY, and drag and drop of text in, out and within
// it. Every paste and every drop reads the data offered through ReadSelectionText.
#include <gdk/gdkx.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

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

// ---- Serving large selections
//
// GTK sends data over 262,144 bytes in INCR pieces, one each time the reader deletes the last,
// and keeps the whole data until the reader has taken it all or has been idle for 30 to 60
// seconds. A reader that asks again and again, each time for a window of its own, and takes
// nothing, would make it keep a copy for each. So only a few large transfers run at once, in all
// and for each reader (a client, known by the base of its resource ids); further requests for
// large data are refused until one ends. GTK tells nobody when a transfer ends, so the ends are
// watched as GTK watches them: the reader's PropertyNotify deletions, one for each piece and one
// for the empty piece that ends it; and a transfer idle longer than GTK waits is over for GTK too.

constexpr std::size_t kIncrPiece = 262'144;
constexpr std::size_t kMostTransfers = 4;
constexpr std::size_t kMostTransfersPerReader = 2;
constexpr gint64 kIdleOverUs = gint64{65} * G_USEC_PER_SEC;  // GTK gives up within 60 s
constexpr unsigned kClientShift = 21;  // the X server's resource ids: client number above bit 21

struct Transfer {
  Window requestor;
  Atom property;
  std::size_t deletionsLeft;
  gint64 lastActivity;
  // The reader's window is gone: GTK still holds the data until it gives up, so the transfer
  // counts in all, but no longer against a reader (the server gives its number to the next).
  bool orphaned;
};

std::vector<Transfer>& Transfers() {
  static std::vector<Transfer> transfers;  // the program's, for all its entries
  return transfers;
}

guint trimTimer = 0;

// Memory of ended transfers goes back to the system: pieces of a few hundred kilobytes come from
// the heap, not from mappings of their own, and are not returned unless asked.
void TrimSoon() {
  if (trimTimer == 0) {
    trimTimer = g_timeout_add_seconds(
        1,
        [](gpointer) -> gboolean {
          trimTimer = 0;
          malloc_trim(0);
          return FALSE;
        },
        nullptr);
  }
}

void ForgetIdleTransfers() {
  const gint64 now = g_get_monotonic_time();
  auto& transfers = Transfers();
  const auto before = transfers.size();
  std::erase_if(transfers, [now](const Transfer& t) { return now - t.lastActivity > kIdleOverUs; });
  if (transfers.size() != before) {
    TrimSoon();
  }
}

GdkFilterReturn WatchTransfers(GdkXEvent* native, GdkEvent* /*event*/, gpointer /*data*/) {
  const auto* xevent = static_cast<const XEvent*>(native);
  auto& transfers = Transfers();
  if (xevent->type == DestroyNotify) {
    for (Transfer& transfer : transfers) {
      transfer.orphaned = transfer.orphaned || transfer.requestor == xevent->xdestroywindow.window;
    }
  }
  if (xevent->type != PropertyNotify || xevent->xproperty.state != PropertyDelete) {
    return GDK_FILTER_CONTINUE;
  }
  const auto found = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
    return t.requestor == xevent->xproperty.window && t.property == xevent->xproperty.atom;
  });
  if (found != transfers.end()) {
    found->lastActivity = g_get_monotonic_time();
    if (--found->deletionsLeft == 0) {
      transfers.erase(found);
      TrimSoon();
    }
  }
  return GDK_FILTER_CONTINUE;
}

// Whether a transfer of `size` bytes to the reader of the selection request being served may
// start; if it may and GTK will send it in pieces, it is counted until it ends.
bool MayServe(std::size_t size) {
  if (size <= kIncrPiece) {
    return true;
  }
  GdkEvent* request = gtk_get_current_event();
  if (request == nullptr) {
    return true;  // not served to another client (a paste within the program)
  }
  const bool isRequest = request->type == GDK_SELECTION_REQUEST;
  const auto requestor = static_cast<Window>(request->selection.requestor);
  const Atom property = isRequest ? gdk_x11_atom_to_xatom_for_display(gdk_display_get_default(),
                                                                      request->selection.property)
                                  : None;
  gdk_event_free(request);
  if (!isRequest) {
    return true;
  }
  static const bool watching = [] {
    gdk_window_add_filter(nullptr, WatchTransfers, nullptr);
    return true;
  }();
  static_cast<void>(watching);
  ForgetIdleTransfers();
  auto& transfers = Transfers();
  const auto sameReader =
      std::count_if(transfers.begin(), transfers.end(), [requestor](const Transfer& t) {
        return !t.orphaned && t.requestor >> kClientShift == requestor >> kClientShift;
      });
  if (transfers.size() >= kMostTransfers ||
      static_cast<std::size_t>(sameReader) >= kMostTransfersPerReader) {
    return false;
  }
  // Told of the reader's window going as well as of its deletions (GTK adds the latter to what
  // we ask, and keeps both).
  GdkDisplay* display = gdk_display_get_default();
  gdk_error_trap_push();
  XSelectInput(GDK_DISPLAY_XDISPLAY(display), requestor, PropertyChangeMask | StructureNotifyMask);
  gdk_flush();
  if (gdk_error_trap_pop() != 0) {
    return false;  // the reader is gone already
  }
  // The deletion of the INCR property, one for each piece, and one for the empty last piece.
  const std::size_t pieces = (size + kIncrPiece - 1) / kIncrPiece;
  transfers.push_back({requestor, property, pieces + 1, g_get_monotonic_time(), false});
  return true;
}

// GTK copies the text it serves, and converts it for the older text types, with allocations
// that end the program when they fail: the room is asked for first (the copy for UTF-8, a few
// times the text for the conversions), and the conversion refused when it is not there. A
// refused conversion leaves `data` empty, which GTK tells the reader as a refusal.
void SetSelectionText(GtkSelectionData* data, std::string_view text) {
  const GdkAtom target = gtk_selection_data_get_target(data);
  const std::size_t copies =
      IsAtom(target, "UTF8_STRING") || IsAtom(target, "text/plain;charset=utf-8") ? 1 : 4;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<gint>::max()) / copies) {
    return;
  }
  void* room = g_try_malloc(text.size() * copies + 1);
  if (room == nullptr) {
    return;
  }
  g_free(room);
  if (MayServe(text.size())) {
    gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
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

GtkTargetList* TextTargets() {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  return list;
}

bool ReadSelectionText(GtkSelectionData* data, std::string& converted, std::string_view& text) {
  const gint length = gtk_selection_data_get_length(data);
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  if (length < 0 || (bytes == nullptr && length > 0)) {
    return false;
  }
  try {
    return TextFromSelection(
        gtk_selection_data_get_data_type(data), gtk_selection_data_get_format(data),
        length == 0 ? std::string_view()
                    : std::string_view(bytes, static_cast<std::size_t>(length)),
        converted, text);
  } catch (const std::bad_alloc&) {
    return false;  // too big to convert: refused, the entry stays as it was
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
  std::string_view text;
  const bool ok = ReadSelectionText(data, converted, text);
  if (!ok && ++request->step < kPasteTargets.size()) {
    RequestPaste(clipboard, request);
    return;
  }
  if (ok && gtk_widget_get_parent(request->widget) != nullptr) {
    EntryWidget& self = EntryOf(request->widget);
    if (self.Editable()) {
      const EditCore::Change change(self.core);
      if (request->atPlace &&
          (request->place < self.SelectionStart() || request->place > self.SelectionEnd())) {
        self.Select(request->place, request->place);
      }
      // Its notifications go out together once it is in, as the toolkit's entry sends them.
      g_object_freeze_notify(G_OBJECT(request->widget));
      if (!self.ReplaceSelection(text)) {
        gtk_widget_error_bell(request->widget);
      }
      g_object_thaw_notify(G_OBJECT(request->widget));
    }
  }
  g_object_unref(request->widget);
  delete request;
}

void RequestPaste(GtkClipboard* clipboard, PasteRequest* request) {
  gtk_clipboard_request_contents(
      clipboard, gdk_atom_intern_static_string(kPasteTargets[request->step]), OnPasteData, request);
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
  // One copy, held by the clipboard until another owner takes it: the text may change meanwhile.
  std::string* copy = nullptr;
  try {
    copy = new std::string(self.Text().Copy(self.SelectionStart(), self.SelectionEnd()));
  } catch (const std::bad_alloc&) {
    gtk_widget_error_bell(self.widget);
    return;
  }
  const TextTargetTable targets;
  if (gtk_clipboard_set_with_data(
          gtk_widget_get_clipboard(self.widget, GDK_SELECTION_CLIPBOARD), targets.Entries(),
          targets.Count(),
          [](GtkClipboard* /*clipboard*/, GtkSelectionData* data, guint /*info*/, gpointer held) {
            SetSelectionText(data, *static_cast<const std::string*>(held));
          },
          [](GtkClipboard* /*clipboard*/, gpointer held) {
            delete static_cast<std::string*>(held);
          },
          copy) == FALSE) {
    delete copy;
  }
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

void ClaimPrimary(EntryWidget& self) {
  if (!self.HasSelection()) {
    return;
  }
  // Whoever reads PRIMARY gets the selection as it is at that moment.
  const TextTargetTable targets;
  gtk_clipboard_set_with_owner(
      gtk_widget_get_clipboard(self.widget, GDK_SELECTION_PRIMARY), targets.Entries(),
      targets.Count(),
      [](GtkClipboard* /*clipboard*/, GtkSelectionData* data, guint /*info*/, gpointer owner) {
        const EntryWidget& entry = EntryOf(GTK_WIDGET(owner));
        SetSelectionRange(data, entry.Text(), entry.SelectionStart(), entry.SelectionEnd());
      },
      [](GtkClipboard* /*clipboard*/, gpointer owner) {
        EntryWidget& entry = EntryOf(GTK_WIDGET(owner));
        // Another program took PRIMARY: our selection is no longer the selection.
        if (entry.HasSelection()) {
          entry.Select(entry.Cursor(), entry.Cursor());
        }
      },
      G_OBJECT(self.widget));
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
  self.dragged = DraggedText{self.SelectionStart(), self.SelectionEnd(), false};
}

void DragEnd(GtkWidget* widget, GdkDragContext* /*context*/) {
  EntryOf(widget).dragged.reset();
}

void DragDataGet(GtkWidget* widget, GdkDragContext* /*context*/, GtkSelectionData* data,
                 guint /*info*/, guint /*time*/) {
  const EntryWidget& self = EntryOf(widget);
  const std::optional<DraggedText>& dragged = self.dragged;
  if (dragged && !dragged->textChanged && dragged->from < dragged->to) {
    SetSelectionRange(data, self.Text(), dragged->from, dragged->to);
  }
}

void DragDataDelete(GtkWidget* widget, GdkDragContext* /*context*/) {
  EntryWidget& self = EntryOf(widget);
  if (!self.dragged || self.dragged->textChanged || !self.Editable()) {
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
  std::string_view text;
  if (!self.Editable() || !ReadSelectionText(data, converted, text)) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return;
  }
  const bool fromHere = gtk_drag_get_source_widget(context) == widget;
  const bool move = gdk_drag_context_get_selected_action(context) == GDK_ACTION_MOVE;
  {
    const EditCore::Change change(self.core);
    if (fromHere && move && self.dragged && !self.dragged->textChanged) {
      // A move within the entry is one change: the text leaves its place and lands at the drop.
      const std::size_t from = self.dragged->from;
      const std::size_t to = self.dragged->to;
      const std::size_t landing = at > to ? at - (to - from) : std::min(at, from);
      self.DeleteText(from, to);
      const std::size_t end = self.InsertText(landing, text);
      self.Select(landing, end);
      gtk_drag_finish(context, TRUE, FALSE, time);
      return;
    }
    self.Select(at, at);
    const std::size_t end = self.InsertText(at, text);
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
