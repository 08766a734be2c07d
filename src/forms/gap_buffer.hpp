// The text store of our entry: UTF-8 bytes in one block with a movable gap, so that typing in the
// middle of ten megabytes moves nothing but the gap, and the gap follows the edits (the caret,
// where the user types). Readers take the text where it lies, in two pieces (Pieces): nothing
// moves the gap but an edit.
// No GTK here (GLib's UTF-8 check only), so it can be tested and measured on its own.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace numora::forms {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF and no NUL byte (the
// toolkit hands texts on as C strings, so a NUL would cut them short).
bool IsValidUtf8(std::string_view bytes);

// True for the first byte of a character (and for any position of plain ASCII).
constexpr bool IsLeadByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
}

// Characters in valid UTF-8 bytes: one per lead byte.
std::size_t CountChars(std::string_view bytes);

// Bytes found to be valid UTF-8, with their length in characters: text is checked and counted
// once, where it comes in, and every layer below takes it as it is.
class CheckedText {
 public:
  // The bytes, counted, when IsValidUtf8 holds for them.
  static std::optional<CheckedText> Of(std::string_view bytes);

  [[nodiscard]] std::string_view Bytes() const { return bytes_; }
  [[nodiscard]] std::size_t Chars() const { return chars_; }
  // The first `chars` characters (all of them when there are fewer).
  [[nodiscard]] CheckedText Prefix(std::size_t chars) const;
  // The same text copied to `into` (room for Bytes().size() bytes), and viewed there.
  CheckedText CopiedTo(char* into) const;

 private:
  CheckedText(std::string_view bytes, std::size_t chars) : bytes_(bytes), chars_(chars) {}
  std::string_view bytes_;
  std::size_t chars_ = 0;
};

// A range of the text where it lies: at most two pieces, the first then the second (the gap lies
// between them), valid until the next change.
struct TextPieces {
  std::string_view first;
  std::string_view second;

  [[nodiscard]] std::size_t size() const { return first.size() + second.size(); }
  [[nodiscard]] bool empty() const { return first.empty() && second.empty(); }
  // The range in one string, for readers that cannot take it in pieces.
  [[nodiscard]] std::string Joined() const;
  friend bool operator==(const TextPieces& pieces, std::string_view text) {
    return text.size() == pieces.size() && text.starts_with(pieces.first) &&
           text.substr(pieces.first.size()) == pieces.second;
  }
};

class GapBuffer {
 public:
  GapBuffer() = default;
  GapBuffer(const GapBuffer&) = delete;
  GapBuffer& operator=(const GapBuffer&) = delete;
  GapBuffer(GapBuffer&&) = delete;
  GapBuffer& operator=(GapBuffer&&) = delete;
  ~GapBuffer() = default;

  [[nodiscard]] std::size_t Bytes() const { return capacity_ - (gapEnd_ - gapStart_); }
  [[nodiscard]] std::size_t Chars() const { return chars_; }
  [[nodiscard]] bool Empty() const { return Bytes() == 0; }

  // Inserts valid UTF-8 at a character boundary. Returns false and changes nothing when the text
  // is not valid UTF-8, the place is not a boundary, or memory runs out.
  bool Insert(std::size_t at, std::string_view utf8);
  // The same for text already checked: only the place is.
  bool Insert(std::size_t at, CheckedText text);
  // Removes the bytes [from, to), both character boundaries (clamped to the text).
  void Erase(std::size_t from, std::size_t to);
  // Makes room for `extra` more bytes, so that an insert of that size cannot fail for memory.
  bool Prepare(std::size_t extra) { return Reserve(extra); }
  // Replaces the whole text; false and unchanged on invalid input or lack of memory.
  bool Assign(std::string_view utf8);

  [[nodiscard]] char At(std::size_t byte) const {
    return byte < gapStart_ ? data_[byte] : data_[byte + (gapEnd_ - gapStart_)];
  }
  // The bytes [from, to) where they lie, valid until the next change.
  [[nodiscard]] TextPieces Pieces(std::size_t from, std::size_t to) const;
  // A copy of the bytes [from, to); throws std::bad_alloc like any string.
  [[nodiscard]] std::string Copy(std::size_t from, std::size_t to) const;

  // Character offset of a byte boundary and back. Both count from the nearest remembered place
  // (the start, the end, or one of the last few places asked about), which is where the caret
  // and the visible part of the text are: cheap wherever the user works, at any length.
  [[nodiscard]] std::size_t CharOfByte(std::size_t byte) const;
  [[nodiscard]] std::size_t ByteOfChar(std::size_t chr) const;
  // Characters in the bytes [from, to) (character boundaries), counted where they lie.
  [[nodiscard]] std::size_t CountCharsIn(std::size_t from, std::size_t to) const;

  // The boundary of the character after / before a byte boundary (clamped to the text).
  [[nodiscard]] std::size_t NextChar(std::size_t byte) const;
  [[nodiscard]] std::size_t PrevChar(std::size_t byte) const;
  // The boundary `chars` characters after / before a boundary (clamped to the text).
  [[nodiscard]] std::size_t SkipForward(std::size_t byte, std::size_t chars) const;
  [[nodiscard]] std::size_t SkipBackward(std::size_t byte, std::size_t chars) const;

 private:
  struct Mark {
    std::size_t byte = 0;
    std::size_t chr = 0;
  };
  [[nodiscard]] std::size_t Gap() const { return gapEnd_ - gapStart_; }
  [[nodiscard]] const Mark& NearestMark(std::size_t byte, bool byBytes) const;
  void Remember(Mark mark) const;
  void MoveGap(std::size_t to);
  bool Reserve(std::size_t extra);
  void Shift(std::size_t at, std::ptrdiff_t bytes, std::ptrdiff_t chars, std::size_t erasedTo);

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t gapStart_ = 0;
  std::size_t gapEnd_ = 0;
  std::size_t chars_ = 0;
  // Recently asked places; kept valid across edits. Mutable: a cache, not part of the text.
  static constexpr std::size_t kMarks = 4;
  mutable std::array<Mark, kMarks> marks_{};
  mutable std::size_t nextMark_ = 0;
};

}  // namespace numora::forms
