// The entry's editing core: edits, the caret and the bound, changes, and boundaries.
#include "forms/text_entry_core.hpp"

#include <glib.h>

#include <array>
#include <optional>
#include <utility>

namespace numora::forms {

namespace {

// Pango's log attributes are asked for this many characters around a place.
constexpr std::size_t kContextChars = 64;

bool Matches(const PangoLogAttr& attr, Boundary boundary) {
  switch (boundary) {
    case Boundary::kCluster:
      return attr.is_cursor_position != 0;
    case Boundary::kWordStart:
      return attr.is_word_start != 0;
    case Boundary::kWordEnd:
      return attr.is_word_end != 0;
    case Boundary::kWordEdge:
      return attr.is_word_start != 0 || attr.is_word_end != 0;
  }
  return false;
}

gunichar CodePointAt(const GapBuffer& text, std::size_t at) {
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

EditCore::EditCore(EditListener& listener, std::function<PangoContext*()> context)
    : listener_(listener), context_(std::move(context)) {}

void EditCore::BeginChange() {
  if (depth_++ == 0) {
    textChanged_ = false;
    listener_.ChangeBegan();
  }
}

void EditCore::EndChange() {
  if (--depth_ > 0) {
    return;
  }
  const bool changed = std::exchange(textChanged_, false);
  listener_.ChangeEnded(changed);
}

bool EditCore::Insert(std::size_t at, std::string_view utf8) {
  const std::optional<CheckedText> text = CheckedText::Of(utf8);
  return text && Insert(at, *text);
}

bool EditCore::Insert(std::size_t at, CheckedText text) {
  const std::size_t size = text.Bytes().size();
  if (size == 0) {
    return true;
  }
  const Change change(*this);
  if (!text_.Insert(at, text)) {
    return false;
  }
  if (cursor_ > at) {
    cursor_ += size;
  }
  if (bound_ > at) {
    bound_ += size;
  }
  textChanged_ = true;
  listener_.TextInserted(at, size);
  return true;
}

void EditCore::Erase(std::size_t from, std::size_t to) {
  to = std::min(to, text_.Bytes());
  if (from >= to) {
    return;
  }
  const Change change(*this);
  text_.Erase(from, to);
  const auto adjust = [&](std::size_t& place) {
    if (place >= to) {
      place -= to - from;
    } else if (place > from) {
      place = from;
    }
  };
  adjust(cursor_);
  adjust(bound_);
  textChanged_ = true;
  listener_.TextDeleted(from, to);
}

std::size_t EditCore::Snap(std::size_t at) const {
  at = std::min(at, text_.Bytes());
  while (at > 0 && at < text_.Bytes() && !IsLeadByte(text_.At(at))) {
    --at;
  }
  return at;
}

void EditCore::Select(std::size_t bound, std::size_t cursor) {
  cursor = Snap(cursor);
  bound = Snap(bound);
  if (cursor == cursor_ && bound == bound_) {
    return;
  }
  const Change change(*this);
  cursor_ = cursor;
  bound_ = bound;
  listener_.SelectionMoved();
}

// ---- Boundaries

std::vector<PangoLogAttr> EditCore::LogAttrs(std::size_t from, std::size_t to,
                                             std::string& bytes) const {
  bytes = text_.Copy(from, to);
  const auto chars =
      static_cast<std::size_t>(g_utf8_strlen(bytes.data(), static_cast<gssize>(bytes.size())));
  // From a layout of the text, as the toolkit's entry takes them: a layout's attributes come from
  // its items' scripts and fonts, and differ from pango_get_log_attrs's round joiners and marks.
  if (attrsLayout_ == nullptr) {
    attrsLayout_.reset(pango_layout_new(context_()));
    pango_layout_set_single_paragraph_mode(attrsLayout_.get(), TRUE);
  }
  pango_layout_set_text(attrsLayout_.get(), bytes.data(), static_cast<int>(bytes.size()));
  gint count = 0;
  const PangoLogAttr* found = pango_layout_get_log_attrs_readonly(attrsLayout_.get(), &count);
  std::vector<PangoLogAttr> attrs(found, found + count);
  attrs.resize(chars + 1);
  return attrs;
}

std::size_t EditCore::NextBoundary(std::size_t from, Boundary boundary) const {
  const std::size_t size = text_.Bytes();
  std::size_t start = from;
  // A word can be megabytes long: look at growing chunks until a boundary turns up.
  std::size_t chunk = kContextChars * 4;
  while (start < size) {
    const std::size_t contextFrom = text_.SkipBackward(start, kContextChars);
    const std::size_t to = text_.SkipForward(start, chunk);
    std::string bytes;
    const std::vector<PangoLogAttr> attrs = LogAttrs(contextFrom, to, bytes);
    std::size_t byte = contextFrom;
    for (const PangoLogAttr& attr : attrs) {
      if (byte > from && (byte < to || to == size) && Matches(attr, boundary)) {
        return byte;
      }
      if (byte >= bytes.size() + contextFrom) {
        break;
      }
      byte += static_cast<std::size_t>(
          g_utf8_skip[static_cast<unsigned char>(bytes[byte - contextFrom])]);
    }
    if (to == size) {
      break;  // looked as far as the end: there is none
    }
    start = text_.SkipBackward(to, kContextChars);
    if (start <= from) {
      start = to;
    }
    chunk *= 2;
  }
  return size;
}

std::size_t EditCore::PreviousBoundary(std::size_t from, Boundary boundary) const {
  std::size_t end = from;
  std::size_t chunk = kContextChars * 4;
  while (end > 0) {
    const std::size_t contextTo = text_.SkipForward(end, kContextChars);
    const std::size_t begin = text_.SkipBackward(end, chunk);
    std::string bytes;
    const std::vector<PangoLogAttr> attrs = LogAttrs(begin, contextTo, bytes);
    std::size_t found = std::string::npos;
    std::size_t byte = begin;
    for (std::size_t i = 0; i < attrs.size() && byte < from; ++i) {
      if ((byte > begin || begin == 0) && Matches(attrs[i], boundary)) {
        found = byte;
      }
      byte +=
          static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(bytes[byte - begin])]);
    }
    if (found != std::string::npos) {
      return found;
    }
    if (begin == 0) {
      break;  // looked as far back as the start: there is none
    }
    end = text_.SkipForward(begin, kContextChars);
    if (end >= from) {
      end = begin;
    }
    chunk *= 2;
  }
  return 0;
}

bool EditCore::BackspaceDeletesCharacter(std::size_t at) const {
  const std::size_t from = text_.SkipBackward(at, kContextChars);
  const std::size_t to = text_.SkipForward(at, kContextChars);
  std::string bytes;
  const std::vector<PangoLogAttr> attrs = LogAttrs(from, to, bytes);
  const auto index =
      static_cast<std::size_t>(g_utf8_strlen(bytes.data(), static_cast<gssize>(at - from)));
  return index < attrs.size() && attrs[index].backspace_deletes_character != 0;
}

std::size_t EditCore::SnapToCluster(std::size_t at, int direction) const {
  // A plain pair of characters on either side is a cluster boundary: decided without Pango in
  // nearly every text. Anything that might join is left to Pango's rules.
  if (at == 0 || at >= text_.Bytes()) {
    return at;
  }
  constexpr int kTries = 16;
  std::size_t place = at;
  for (int i = 0; i < kTries && place > 0 && place < text_.Bytes(); ++i) {
    const gunichar before = CodePointAt(text_, text_.PrevChar(place));
    const gunichar after = CodePointAt(text_, place);
    if (!Extends(after) && before != 0x200D && !(Pairs(before) && Pairs(after)) &&
        !(before == '\r' && after == '\n')) {
      return place;
    }
    place = direction < 0 ? text_.PrevChar(place) : text_.NextChar(place);
  }
  return direction < 0 ? PreviousBoundary(text_.NextChar(at), Boundary::kCluster)
                       : NextBoundary(text_.PrevChar(at), Boundary::kCluster);
}

}  // namespace numora::forms
