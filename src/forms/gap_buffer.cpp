/*
 * Stores UTF-8 text as two runs in one block with a free gap between them, and converts between
 * byte and character offsets. Offsets taken by the methods are text offsets that ignore the gap;
 * Pieces turns a range of them into memory. Insert makes room first, then moves the gap to the
 * place, fills its front and corrects the count and the marks; Erase widens the gap over the
 * removed bytes. The marks, shared by the const lookups and the edits, pair a byte offset with its
 * character offset, so an edit must shift or drop them before the next lookup.
 */
#include "forms/gap_buffer.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace numora::forms {

bool IsValidUtf8(std::string_view bytes) {
  // GLib's check goes a byte at a time; plain ASCII, the common case, is skipped eight bytes at a
  // time first, up to the first word with a byte above 0x7F or a NUL, which GLib then refuses.
  std::size_t at = 0;
  // Subtracting is free of wrap-around because at never passes the size. Texts under eight bytes
  // go straight to GLib.
  while (bytes.size() - at >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    // A zero byte in the word: (x - 0x01..) & ~x & 0x80.. is non-zero exactly then.
    if ((word & 0x8080808080808080ULL) != 0 ||
        ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0) {
      break;
    }
    at += 8;
  }
  // The skipped words held ASCII alone, so the rest starts on a character boundary and can be
  // checked by itself.
  return g_utf8_validate_len(bytes.data() + at, bytes.size() - at, nullptr) != FALSE;
}

std::size_t CountChars(std::string_view bytes) {
  std::size_t count = 0;
  for (const char c : bytes) {
    count += IsLeadByte(c) ? 1 : 0;
  }
  return count;
}

std::optional<CheckedText> CheckedText::Of(std::string_view bytes) {
  if (!IsValidUtf8(bytes)) {
    return std::nullopt;
  }
  return CheckedText(bytes, CountChars(bytes));
}

CheckedText CheckedText::Prefix(std::size_t chars) const {
  if (chars >= chars_) {
    return *this;
  }
  // Walking by characters stays inside the bytes because chars is below chars_ here.
  const char* end = g_utf8_offset_to_pointer(bytes_.data(), static_cast<glong>(chars));
  return {bytes_.substr(0, static_cast<std::size_t>(end - bytes_.data())), chars};
}

CheckedText CheckedText::CopiedTo(char* into) const {
  std::memcpy(into, bytes_.data(), bytes_.size());
  return {std::string_view(into, bytes_.size()), chars_};
}

std::string TextPieces::Joined() const {
  std::string out;
  out.reserve(size());
  out.append(first).append(second);
  return out;
}

TextPieces GapBuffer::Pieces(std::size_t from, std::size_t to) const {
  // The end is clamped before the start, so a reversed or out-of-range request yields an empty
  // range and the subtractions below cannot wrap.
  to = std::min(to, Bytes());
  from = std::min(from, to);
  const char* data = data_.get();
  if (to <= gapStart_) {
    return {{data + from, to - from}, {}};
  }
  if (from >= gapStart_) {
    return {{data + from + Gap(), to - from}, {}};
  }
  // With the gap at 3 to 7 in a block of 10, the range [2, 5) gives one byte at 2 and two bytes at
  // 7.
  return {{data + from, gapStart_ - from}, {data + gapEnd_, to - gapStart_}};
}

std::string GapBuffer::Copy(std::size_t from, std::size_t to) const {
  return Pieces(from, to).Joined();
}

std::size_t GapBuffer::CountCharsIn(std::size_t from, std::size_t to) const {
  const auto [first, second] = Pieces(from, to);
  return CountChars(first) + CountChars(second);
}

const GapBuffer::Mark& GapBuffer::NearestMark(std::size_t where, bool byBytes) const {
  // Unused slots hold {0, 0}, which is true of any text, so there is no empty case to handle.
  const Mark* best = &marks_[0];
  auto bestDistance = static_cast<std::size_t>(-1);
  for (const Mark& mark : marks_) {
    const std::size_t at = byBytes ? mark.byte : mark.chr;
    const std::size_t distance = at > where ? at - where : where - at;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &mark;
    }
  }
  return *best;
}

void GapBuffer::Remember(Mark mark) const {
  // A repeated place takes no second slot; otherwise asking about one caret position again and
  // again would push out the other marks.
  for (const Mark& known : marks_) {
    if (known.byte == mark.byte) {
      return;
    }
  }
  marks_[nextMark_] = mark;
  nextMark_ = (nextMark_ + 1) % kMarks;
}

std::size_t GapBuffer::CharOfByte(std::size_t byte) const {
  byte = std::min(byte, Bytes());
  const Mark& mark = NearestMark(byte, true);
  const std::size_t toEnd = Bytes() - byte;
  const std::size_t toMark = mark.byte > byte ? mark.byte - byte : byte - mark.byte;
  std::size_t chr = 0;
  // Takes the shortest of three counts. In 100 bytes, with byte 90 asked and the nearest mark at
  // 40, the ten bytes up to the end are counted and taken from chars_.
  if (toEnd < toMark && toEnd < byte) {
    chr = chars_ - CountCharsIn(byte, Bytes());
  } else if (toMark < byte) {
    chr = mark.byte <= byte ? mark.chr + CountCharsIn(mark.byte, byte)
                            : mark.chr - CountCharsIn(byte, mark.byte);
  } else {
    chr = CountCharsIn(0, byte);
  }
  Remember({byte, chr});
  return chr;
}

std::size_t GapBuffer::ByteOfChar(std::size_t chr) const {
  chr = std::min(chr, chars_);
  // A copy, since the start or the end of the text may replace it below without touching the
  // cache.
  Mark from = NearestMark(chr, false);
  const std::size_t toMark = from.chr > chr ? from.chr - chr : chr - from.chr;
  if (chars_ - chr < toMark && chars_ - chr < chr) {
    from = {Bytes(), chars_};
  } else if (chr <= toMark) {
    from = {0, 0};
  }
  const std::size_t byte = from.chr <= chr ? SkipForward(from.byte, chr - from.chr)
                                           : SkipBackward(from.byte, from.chr - chr);
  Remember({byte, chr});
  return byte;
}

std::size_t GapBuffer::SkipForward(std::size_t byte, std::size_t chars) const {
  // Lead bytes counted along plain runs of memory: each is the start of one character.
  const auto [first, second] = Pieces(byte, Bytes());
  for (const std::string_view piece : {first, second}) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (IsLeadByte(piece[i])) {
        // The target is the lead byte met once chars others have been passed. In "aéb", two
        // characters on from 0 passes the leads at 0 and 1 and stops at 3.
        if (chars == 0) {
          return byte + i;
        }
        --chars;
      }
    }
    // Keeps byte a text offset for the second piece, whose memory lies beyond the gap.
    byte += piece.size();
  }
  return Bytes();
}

std::size_t GapBuffer::SkipBackward(std::size_t byte, std::size_t chars) const {
  // Without this return the first decrement below would wrap around and the scan would run to the
  // start.
  if (chars == 0) {
    return byte;
  }
  const auto [first, second] = Pieces(0, byte);
  for (std::size_t i = second.size(); i-- > 0;) {
    if (IsLeadByte(second[i]) && --chars == 0) {
      return first.size() + i;
    }
  }
  for (std::size_t i = first.size(); i-- > 0;) {
    if (IsLeadByte(first[i]) && --chars == 0) {
      return i;
    }
  }
  return 0;
}

std::size_t GapBuffer::NextChar(std::size_t byte) const {
  const std::size_t size = Bytes();
  if (byte >= size) {
    return size;
  }
  do {
    // Steps once before testing, so a call on a boundary moves on, then passes the continuation
    // bytes.
    ++byte;
  } while (byte < size && !IsLeadByte(At(byte)));
  return byte;
}

std::size_t GapBuffer::PrevChar(std::size_t byte) const {
  byte = std::min(byte, Bytes());
  if (byte == 0) {
    return 0;
  }
  do {
    --byte;
  } while (byte > 0 && !IsLeadByte(At(byte)));
  return byte;
}

void GapBuffer::MoveGap(std::size_t to) {
  char* data = data_.get();
  if (to < gapStart_) {
    const std::size_t count = gapStart_ - to;
    // Source and target overlap when more bytes move than the gap is wide, hence memmove. With the
    // gap at 3 to 7, moving to 1 copies two bytes to 5 and leaves the gap at 1 to 5.
    std::memmove(data + gapEnd_ - count, data + to, count);
    gapStart_ -= count;
    gapEnd_ -= count;
  } else if (to > gapStart_) {
    const std::size_t count = to - gapStart_;
    std::memmove(data + gapStart_, data + gapEnd_, count);
    gapStart_ += count;
    gapEnd_ += count;
  }
}

bool GapBuffer::Reserve(std::size_t extra) {
  if (Gap() >= extra) {
    return true;
  }
  const std::size_t size = Bytes();
  // Written as a subtraction so the test cannot overflow; it also keeps sizes within the signed
  // range that Shift works in.
  if (extra > static_cast<std::size_t>(-1) / 2 - size) {
    return false;
  }
  // Grow by half again, so a long run of typing reallocates rarely; a big paste gets a little
  // room beyond itself rather than half its size again.
  const std::size_t wanted = size + extra;
  // 1,000 bytes plus one get 1,500; 10,000,000 plus one get 11,048,577, as the spare room is
  // capped at 1 MiB; an empty buffer taking 5 gets 69.
  const std::size_t capacity =
      std::max(wanted + 64, std::min(size + size / 2, wanted + (1U << 20)));
  std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
  if (grown == nullptr) {
    return false;
  }
  // The bytes after the gap go to the end of the new block, so gapStart_ and all text offsets stay
  // as they were.
  const std::size_t tail = capacity_ - gapEnd_;
  if (data_ != nullptr) {
    std::memcpy(grown.get(), data_.get(), gapStart_);
    std::memcpy(grown.get() + capacity - tail, data_.get() + gapEnd_, tail);
  }
  data_ = std::move(grown);
  gapEnd_ = capacity - tail;
  capacity_ = capacity;
  return true;
}

void GapBuffer::Shift(std::size_t at, std::ptrdiff_t bytes, std::ptrdiff_t chars,
                      std::size_t erasedTo) {
  // Erasing [10, 14) with three characters turns a mark {20, 18} into {16, 15}, resets one at 12
  // and leaves one at 10. An insert passes erasedTo equal to at, so nothing counts as removed.
  for (Mark& mark : marks_) {
    if (mark.byte > at && mark.byte < erasedTo) {
      mark = {};  // inside the removed text: forget it
    } else if (mark.byte >= erasedTo && (mark.byte > at || erasedTo > at)) {
      mark.byte = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mark.byte) + bytes);
      mark.chr = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(mark.chr) + chars);
    }
  }
}

bool GapBuffer::Insert(std::size_t at, std::string_view utf8) {
  const std::optional<CheckedText> text = CheckedText::Of(utf8);
  return text && Insert(at, *text);
}

bool GapBuffer::Insert(std::size_t at, CheckedText text) {
  // The end of the text is a valid place but has no byte to read, so it is let through before At
  // is called.
  if (at > Bytes() || (at < Bytes() && !IsLeadByte(At(at)))) {
    return false;
  }
  const std::string_view utf8 = text.Bytes();
  if (utf8.empty()) {
    return true;
  }
  // Comes before any change, so a failed allocation leaves text, count and marks intact. The
  // inserted bytes must not lie in this buffer, as this call may free the old block.
  if (!Reserve(utf8.size())) {
    return false;
  }
  MoveGap(at);
  std::memcpy(data_.get() + gapStart_, utf8.data(), utf8.size());
  gapStart_ += utf8.size();
  const std::size_t added = text.Chars();
  chars_ += added;
  // Marks after the place move along; a mark at the place itself stays before the new text.
  Shift(at, static_cast<std::ptrdiff_t>(utf8.size()), static_cast<std::ptrdiff_t>(added), at);
  return true;
}

void GapBuffer::Erase(std::size_t from, std::size_t to) {
  to = std::min(to, Bytes());
  if (from >= to) {
    return;
  }
  // Counted while the bytes still belong to the text; once the gap covers them, Pieces no longer
  // reaches them.
  const std::size_t removed = CountCharsIn(from, to);
  // Close the gap over the removed bytes from whichever side is already next to it.
  if (to <= gapStart_) {
    MoveGap(to);
    gapStart_ = from;
  } else {
    // Also covers a range around the gap: with the gap at 15, erasing [10, 20) moves five bytes
    // behind it, then skips ten.
    MoveGap(from);
    gapEnd_ += to - from;
  }
  chars_ -= removed;
  Shift(from, -static_cast<std::ptrdiff_t>(to - from), -static_cast<std::ptrdiff_t>(removed), to);
}

bool GapBuffer::Assign(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) {
    return false;
  }
  const std::size_t capacity = utf8.size() + 64;
  std::unique_ptr<char[]> fresh(new (std::nothrow) char[capacity]);
  if (fresh == nullptr) {
    return false;
  }
  std::memcpy(fresh.get(), utf8.data(), utf8.size());
  data_ = std::move(fresh);
  capacity_ = capacity;
  // The gap starts at the end of the text, so appending next moves no bytes.
  gapStart_ = utf8.size();
  gapEnd_ = capacity;
  chars_ = CountChars(utf8);
  marks_ = {};
  return true;
}

}  // namespace numora::forms
