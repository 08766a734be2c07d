// The entry's editing core: edits, the caret and the bound, changes, and boundaries.
#include "forms/text_entry_core.hpp"

#include <glib.h>

#include <array>
#include <optional>
#include <utility>

namespace numora::forms {

namespace {

// Log attributes are trusted this many characters in from an edge cut inside the text, and found
// with as many round the place asked.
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
  TextChanged();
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
  TextChanged();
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

void EditCore::TextChanged() {
  textChanged_ = true;
  laidOut_ = {};
  found_ = {};
}

void EditCore::Trust(LogAttrs& attrs) const {
  const std::size_t size = text_.Bytes();
  const bool cutBefore = attrs.from > 0;
  const bool cutAfter = attrs.to < size;
  // Fewer characters than the margins of its cut edges: nothing in them is sure.
  if (attrs.attrs.empty() ||
      attrs.attrs.size() - 1 < kContextChars * ((cutBefore ? 1 : 0) + (cutAfter ? 1 : 0))) {
    attrs.attrs.clear();
    return;
  }
  attrs.sureFrom = cutBefore ? text_.SkipForward(attrs.from, kContextChars) : 0;
  attrs.sureTo = cutAfter ? text_.SkipBackward(attrs.to, kContextChars) : size;
}

void EditCore::LaidOut(std::size_t from, std::size_t to, const PangoLogAttr* attrs,
                       std::size_t count) {
  laidOut_ = {};
  if (attrs == nullptr || from > to || to > text_.Bytes() || Snap(from) != from || Snap(to) != to ||
      text_.CountCharsIn(from, to) + 1 != count) {
    return;
  }
  laidOut_.from = from;
  laidOut_.to = to;
  laidOut_.attrs.assign(attrs, attrs + count);
  Trust(laidOut_);
}

const EditCore::LogAttrs& EditCore::AttrsAt(std::size_t at, int need, std::size_t reach) const {
  const auto sure = [at, need](const LogAttrs& attrs) {
    return !attrs.attrs.empty() && attrs.sureFrom <= at && at <= attrs.sureTo &&
           (need <= 0 || at < attrs.sureTo) && (need >= 0 || at > attrs.sureFrom);
  };
  if (sure(laidOut_)) {
    return laidOut_;
  }
  if (sure(found_)) {
    return found_;
  }
  // The text alone, with no fonts: a layout's attributes differ from these only where its
  // items split a script's run, and what is laid out is answered from the layout's own.
  found_.from = text_.SkipBackward(at, kContextChars + (need < 0 ? reach : 0));
  found_.to = text_.SkipForward(at, kContextChars + (need > 0 ? reach : 0));
  const std::string bytes = text_.Copy(found_.from, found_.to);
  found_.attrs.assign(CountChars(bytes) + 1, PangoLogAttr{});
  pango_get_log_attrs(bytes.data(), static_cast<int>(bytes.size()), -1,
                      pango_language_get_default(), found_.attrs.data(),
                      static_cast<int>(found_.attrs.size()));
  Trust(found_);
  return found_;
}

// The first boundary after `after` in the attributes' sure part; npos for none.
std::size_t EditCore::Next(const LogAttrs& attrs, std::size_t after, Boundary boundary) const {
  std::size_t byte = attrs.from;
  for (const PangoLogAttr& attr : attrs.attrs) {
    if (byte > attrs.sureTo) {
      break;
    }
    if (byte > after && byte >= attrs.sureFrom && Matches(attr, boundary)) {
      return byte;
    }
    byte = text_.NextChar(byte);
  }
  return std::string::npos;
}

// The last boundary before `before` in the attributes' sure part; npos for none.
std::size_t EditCore::Previous(const LogAttrs& attrs, std::size_t before, Boundary boundary) const {
  std::size_t found = std::string::npos;
  std::size_t byte = attrs.from;
  for (const PangoLogAttr& attr : attrs.attrs) {
    if (byte >= before) {
      break;
    }
    if (byte >= attrs.sureFrom && Matches(attr, boundary)) {
      found = byte;
    }
    byte = text_.NextChar(byte);
  }
  return found;
}

std::size_t EditCore::NextBoundary(std::size_t from, Boundary boundary) const {
  const std::size_t size = text_.Bytes();
  std::size_t start = std::min(from, size);
  // A word can be megabytes long: look at growing stretches until a boundary turns up.
  std::size_t reach = kContextChars * 4;
  while (start < size) {
    const LogAttrs& attrs = AttrsAt(start, 1, reach);
    if (const std::size_t found = Next(attrs, start, boundary); found != std::string::npos) {
      return found;
    }
    start = attrs.sureTo;
    reach *= 2;
  }
  return size;
}

std::size_t EditCore::PreviousBoundary(std::size_t from, Boundary boundary) const {
  std::size_t end = std::min(from, text_.Bytes());
  std::size_t reach = kContextChars * 4;
  while (end > 0) {
    const LogAttrs& attrs = AttrsAt(end, -1, reach);
    if (const std::size_t found = Previous(attrs, end, boundary); found != std::string::npos) {
      return found;
    }
    end = attrs.sureFrom;
    reach *= 2;
  }
  return 0;
}

bool EditCore::BackspaceDeletesCharacter(std::size_t at) const {
  at = Snap(at);
  const LogAttrs& attrs = AttrsAt(at, 0, 0);
  const std::size_t index = text_.CountCharsIn(attrs.from, at);
  return index < attrs.attrs.size() && attrs.attrs[index].backspace_deletes_character != 0;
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
