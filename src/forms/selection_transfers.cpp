#include "forms/selection_transfers.hpp"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace numora::forms {

// ---- The conversions
//
// The toolkit's own, for the same text, give the same bytes: its conversion to ASCII runs at a
// few seconds a megabyte, these in linear time, and they stop wherever a piece is full.

std::optional<TTextTarget> TextTargetOf(GdkAtom target) {
  if (target == gdk_atom_intern_static_string("UTF8_STRING")) {
    return TTextTarget::Utf8;
  }
  if (target == gdk_atom_intern_static_string("text/plain;charset=utf-8")) {
    return TTextTarget::Utf8Plain;
  }
  if (target == gdk_atom_intern_static_string("STRING")) {
    return TTextTarget::Latin1;
  }
  if (target == gdk_atom_intern_static_string("text/plain")) {
    return TTextTarget::AsciiPlain;
  }
  return std::nullopt;
}

std::size_t ConvertedEnd(TTextTarget target, std::string_view text) {
  if (target == TTextTarget::Utf8) {
    return text.size();
  }
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text.size() : nul;
}

namespace {

// The code point at `at` of valid UTF-8, and `at` moved past it.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const char* const p = text.data() + at;
  at += static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(*p)]);
  return g_utf8_get_char(p);
}

// As the toolkit writes a character its charset lacks.
void AppendEscaped(char32_t code, std::string& out) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  const bool basic = code < 0x10000U;
  out.push_back('\\');
  out.push_back(basic ? 'u' : 'U');
  for (int shift = basic ? 12 : 28; shift >= 0; shift -= 4) {
    out.push_back(kHex[(code >> static_cast<unsigned>(shift)) & 0xFU]);
  }
}

// A character STRING leaves out: C0 controls but tab and newline, DEL and the C1 controls.
bool DroppedFromLatin1(char32_t code) {
  return (code < 0x20U && code != '\t' && code != '\n') || (code >= 0x7FU && code < 0xA0U);
}

}  // namespace

std::size_t AppendConverted(TTextTarget target, std::string_view text, std::size_t from,
                            std::size_t end, std::size_t most, std::string& out) {
  std::size_t at = from;
  if (target == TTextTarget::Utf8) {
    const std::size_t room = most > out.size() ? most - out.size() : 0;
    const std::size_t taken = std::min(room, end - at);
    out.append(text.substr(at, taken));
    return at + taken;
  }
  while (at < end && out.size() < most) {
    if (target == TTextTarget::Latin1) {
      if (text[at] == '\r') {  // CR LF and a lone CR alike: one LF
        at += at + 1 < end && text[at + 1] == '\n' ? 2 : 1;
        out.push_back('\n');
        continue;
      }
      const char32_t code = NextCodePoint(text, at);
      if (DroppedFromLatin1(code)) {
        continue;
      }
      if (code <= 0xFFU) {
        out.push_back(static_cast<char>(code));
      } else {
        AppendEscaped(code, out);
      }
      continue;
    }
    // The plain text targets make line ends CR LF as the toolkit does: a LF gets a CR before
    // it, a CR a LF after it unless one follows, and the byte after a CR is kept as it is, even
    // another CR.
    if (text[at] == '\n') {
      out.push_back('\r');
    } else if (text[at] == '\r') {
      out.push_back('\r');
      ++at;
      if (at == end || text[at] != '\n') {
        out.push_back('\n');
      }
      if (at == end) {
        break;
      }
    }
    if (target == TTextTarget::Utf8Plain || static_cast<unsigned char>(text[at]) < 0x80U) {
      out.push_back(text[at++]);
    } else {
      AppendEscaped(NextCodePoint(text, at), out);
    }
  }
  return at;
}

// ---- The transfers
//
// Data over 262,144 bytes goes in INCR pieces, one each time the reader deletes the last. The
// toolkit makes the whole data before the first piece and keeps it until the reader has taken it
// all or has been idle for 30 seconds, and it finds a reader's transfer by its window alone: of
// two transfers to one window (a clipboard manager saving several targets at once) only the first
// goes on, the others stall. The text targets of our selections are served here instead, each
// piece converted when the reader asks for it, so that a transfer holds no more than a piece and
// the program is never busy for longer than a piece takes.
//
// Readers may ask for many transfers at once, well-behaved ones as well as hostile ones (a
// thousand requests never read). A transfer of ours holds a piece at a time, on the server; one
// of a target the toolkit converts holds the whole converted copy here, so what those hold is
// bounded, and a request for one over the bound is refused. A transfer ends when its reader has
// taken the last piece or has been idle for as long as the toolkit waits.

namespace {

constexpr std::size_t kIncrPiece = 262'144;
// Text from this size is served here: converted, it may take more than a piece.
constexpr std::size_t kServedHereFrom = kIncrPiece / 4;
constexpr std::size_t kMostHeld = std::size_t{32} << 20U;      // by the toolkit's copies, in all
constexpr gint64 kReaderIdleUs = gint64{30} * G_USEC_PER_SEC;  // as long as the toolkit waits

struct Served {
  GdkAtom selection;
  const void* owner;
  TSelectionSource source;
};

struct Transfer {
  Window requestor;
  Atom property;
  gint64 lastActivity;
  std::size_t held;  // the bytes of the copy the toolkit converted, if any
  TTextTarget target = TTextTarget::Utf8;
  Atom type = None;  // of its pieces
  std::shared_ptr<const std::string> text;
  std::size_t position = 0;  // where the next piece begins
  std::size_t end = 0;
};

struct State {
  std::vector<Served> served;
  std::vector<Transfer> transfers;
  guint sweepTimer = 0;
  bool filtering = false;
};

State& Transfers() {
  static State state;  // the program's, for all its entries
  return state;
}

Display* XDisplay() {
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

Atom XAtom(const char* name) {
  return gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), name);
}

bool Admits() {
  std::size_t held = 0;
  for (const Transfer& transfer : Transfers().transfers) {
    held += transfer.held;
  }
  return held < kMostHeld;
}

void Notify(const XSelectionRequestEvent& request, Atom property) {
  XEvent notify{};
  notify.xselection.type = SelectionNotify;
  notify.xselection.display = request.display;
  notify.xselection.requestor = request.requestor;
  notify.xselection.selection = request.selection;
  notify.xselection.target = request.target;
  notify.xselection.property = property;
  notify.xselection.time = request.time;
  XSendEvent(XDisplay(), request.requestor, False, NoEventMask, &notify);
}

void Refuse(const XSelectionRequestEvent& request) {
  gdk_error_trap_push();
  Notify(request, None);
  gdk_flush();
  static_cast<void>(gdk_error_trap_pop());  // the reader may be gone: nobody to tell
}

// What the reader will get at least, as the protocol asks: the plain text targets lose no byte,
// STRING drops the control characters.
long SizeAtLeast(TTextTarget target, std::size_t end) {
  const std::size_t bound = target == TTextTarget::Latin1 ? 0 : end;
  return static_cast<long>(std::min<std::size_t>(bound, std::numeric_limits<int>::max()));
}

// `held`: what the transfer keeps besides the selection's own text.
void Start(const XSelectionRequestEvent& request, TTextTarget target,
           std::shared_ptr<const std::string> text, Atom type, std::size_t held) {
  Display* display = XDisplay();
  const Atom property = request.property == None ? request.target : request.property;
  State& state = Transfers();
  std::erase_if(state.transfers, [&](const Transfer& t) {
    return t.requestor == request.requestor && t.property == property;  // the reader asks anew
  });
  Transfer transfer{request.requestor, property, g_get_monotonic_time(), held};
  transfer.target = target;
  transfer.type = type;
  transfer.end = ConvertedEnd(target, *text);
  // Converted into the same room each time: only what one piece holds it all is sent from it.
  static std::string first;
  first.clear();
  gdk_error_trap_push();
  if (AppendConverted(target, *text, 0, transfer.end, kIncrPiece, first) == transfer.end) {
    XChangeProperty(display, request.requestor, property, transfer.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(first.data()),
                    static_cast<int>(first.size()));
    Notify(request, property);
    gdk_flush();
    static_cast<void>(gdk_error_trap_pop());
    return;
  }
  // Told of the reader's deletions.
  XSelectInput(display, request.requestor, PropertyChangeMask);
  const long size = SizeAtLeast(target, transfer.end);
  XChangeProperty(display, request.requestor, property, XAtom("INCR"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  Notify(request, property);
  gdk_flush();
  if (gdk_error_trap_pop() != 0) {
    return;  // the reader is gone already
  }
  transfer.text = std::move(text);
  state.transfers.push_back(std::move(transfer));
}

// The text targets the toolkit converts (COMPOUND_TEXT, TEXT, text/plain in the locale's charset)
// are converted by it, all at once, and sent here in pieces, to be sent beside the others.
void StartConverted(const XSelectionRequestEvent& request, GdkAtom target,
                    const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  GtkSelectionData data{};
  data.selection = gdk_x11_xatom_to_atom_for_display(display, request.selection);
  data.target = target;
  data.display = display;
  data.length = -1;
  // The toolkit reads it as a C string: the string's own NUL ends it.
  if (gtk_selection_data_set_text(&data, text.c_str(), static_cast<gint>(text.size())) == FALSE ||
      data.length < 0 || data.format != 8) {
    g_free(data.data);
    Refuse(request);
    return;
  }
  auto converted = std::make_shared<const std::string>(reinterpret_cast<const char*>(data.data),
                                                       static_cast<std::size_t>(data.length));
  g_free(data.data);
  const std::size_t size = converted->size();
  Start(request, TTextTarget::Utf8, std::move(converted),
        gdk_x11_atom_to_xatom_for_display(display, data.type), size);
}

const Served* ServedFor(Atom selection) {
  const GdkAtom atom = gdk_x11_xatom_to_atom_for_display(gdk_display_get_default(), selection);
  const auto& served = Transfers().served;
  const auto found = std::find_if(served.begin(), served.end(),
                                  [atom](const Served& s) { return s.selection == atom; });
  return found == served.end() ? nullptr : &*found;
}

void SweepSoon() {
  State& state = Transfers();
  if (state.sweepTimer != 0) {
    return;
  }
  state.sweepTimer = g_timeout_add_seconds(
      1,
      [](gpointer) -> gboolean {
        const gint64 now = g_get_monotonic_time();
        State& current = Transfers();
        std::erase_if(current.transfers,
                      [now](const Transfer& t) { return now - t.lastActivity > kReaderIdleUs; });
        if (current.transfers.empty()) {
          current.sweepTimer = 0;
          return FALSE;
        }
        return TRUE;
      },
      nullptr);
}

// Serves the request here, or leaves it to the toolkit (CONTINUE).
GdkFilterReturn Handle(const XSelectionRequestEvent& request) {
  const Served* served = ServedFor(request.selection);
  if (served == nullptr || served->source.size() <= kServedHereFrom) {
    return GDK_FILTER_CONTINUE;
  }
  GdkAtom target = gdk_x11_xatom_to_atom_for_display(gdk_display_get_default(), request.target);
  const std::optional<TTextTarget> converted = TextTargetOf(target);
  if (!converted && gtk_targets_include_text(&target, 1) == FALSE) {
    return GDK_FILTER_CONTINUE;
  }
  if (converted) {
    Start(request, *converted, served->source.text(), request.target, 0);
  } else if (Admits()) {
    StartConverted(request, target, *served->source.text());
  } else {
    Refuse(request);
  }
  SweepSoon();
  return GDK_FILTER_REMOVE;
}

// The reader took the last piece: the next one, or the empty one that ends the transfer.
void SendNextPiece(std::vector<Transfer>::iterator transfer) {
  std::string piece;
  if (transfer->position < transfer->end) {
    transfer->position = AppendConverted(transfer->target, *transfer->text, transfer->position,
                                         transfer->end, kIncrPiece, piece);
  }
  transfer->lastActivity = g_get_monotonic_time();
  gdk_error_trap_push();
  XChangeProperty(XDisplay(), transfer->requestor, transfer->property, transfer->type, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(piece.data()),
                  static_cast<int>(piece.size()));
  gdk_flush();
  const bool gone = gdk_error_trap_pop() != 0;
  if (piece.empty() || gone) {
    Transfers().transfers.erase(transfer);
  }
}

void PropertyDeleted(Window window, Atom property) {
  auto& transfers = Transfers().transfers;
  const auto found = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
    return t.requestor == window && t.property == property;
  });
  if (found != transfers.end()) {
    SendNextPiece(found);
  }
}

GdkFilterReturn Watch(GdkXEvent* native, GdkEvent* /*event*/, gpointer /*data*/) {
  auto* xevent = static_cast<XEvent*>(native);
  if (xevent->type == SelectionRequest) {
    return Handle(xevent->xselectionrequest);
  }
  if (xevent->type == PropertyNotify && xevent->xproperty.state == PropertyDelete) {
    PropertyDeleted(xevent->xproperty.window, xevent->xproperty.atom);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void ServeSelection(GdkAtom selection, const void* owner, TSelectionSource source) {
  State& state = Transfers();
  if (!state.filtering) {
    state.filtering = true;
    gdk_window_add_filter(nullptr, Watch, nullptr);
  }
  std::erase_if(state.served, [selection](const Served& s) { return s.selection == selection; });
  state.served.push_back({selection, owner, std::move(source)});
}

void StopServingSelection(GdkAtom selection, const void* owner) {
  std::erase_if(Transfers().served,
                [&](const Served& s) { return s.selection == selection && s.owner == owner; });
}

}  // namespace numora::forms
