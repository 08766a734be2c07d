// The entry's text store against a plain string: random edits anywhere, positions in bytes and
// characters that agree, and only valid UTF-8 ever stored.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "forms/gap_buffer.hpp"
#include "forms/text_entry_core.hpp"
#include "rule/evaluation.hpp"

namespace numora::forms {
namespace {

// Character boundaries of a valid UTF-8 string, by the plain definition.
std::size_t CharsBefore(const std::string& text, std::size_t byte) {
  return CountChars(std::string_view(text).substr(0, byte));
}

std::size_t RandomBoundary(const std::string& text, std::mt19937& random) {
  std::size_t byte = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
  while (byte < text.size() && !IsLeadByte(text[byte])) {
    --byte;
  }
  return byte;
}

TEST(GapBuffer, RandomEditsAgreeWithAPlainString) {
  constexpr std::array<std::string_view, 7> pieces{"1", " ", "a", "Я", "ё€", "😀", "abc def"};
  std::mt19937 random(7);
  GapBuffer buffer;
  std::string model;
  for (int step = 0; step < 20000; ++step) {
    const int action = std::uniform_int_distribution<int>(0, 9)(random);
    if (action < 5) {
      const std::size_t at = RandomBoundary(model, random);
      std::string insert;
      for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n) {
        insert += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
      }
      ASSERT_TRUE(buffer.Insert(at, insert));
      model.insert(at, insert);
    } else if (action < 8) {
      std::size_t from = RandomBoundary(model, random);
      std::size_t to = RandomBoundary(model, random);
      if (from > to) {
        std::swap(from, to);
      }
      buffer.Erase(from, to);
      model.erase(from, to - from);
    } else {
      // Position queries move the remembered places around; they must stay right after edits.
      const std::size_t byte = RandomBoundary(model, random);
      ASSERT_EQ(buffer.CharOfByte(byte), CharsBefore(model, byte)) << "step " << step;
      const std::size_t chr = buffer.CharOfByte(byte);
      ASSERT_EQ(buffer.ByteOfChar(chr), byte) << "step " << step;
    }
    ASSERT_EQ(buffer.Bytes(), model.size());
    ASSERT_EQ(buffer.Chars(), CountChars(model));
    if (step % 97 == 0) {
      ASSERT_EQ(buffer.Copy(0, buffer.Bytes()), model);
      const std::size_t from = RandomBoundary(model, random);
      ASSERT_EQ(buffer.Copy(from, model.size()), model.substr(from));
      ASSERT_EQ(
          buffer.NextChar(from), from == model.size() ? from : from + [&] {
            std::size_t n = 1;
            while (from + n < model.size() && !IsLeadByte(model[from + n])) {
              ++n;
            }
            return n;
          }());
    }
  }
  EXPECT_TRUE(buffer.Pieces(0, buffer.Bytes()) == model);
}

// A middle insert moves only the gap: the tail's bytes stay where they were.
TEST(GapBuffer, TypingInTheMiddleLeavesTheTailInPlace) {
  GapBuffer buffer;
  ASSERT_TRUE(buffer.Assign(std::string(1 << 20, 'x')));
  // The first insert grows the block and moves the gap to the place, once.
  ASSERT_TRUE(buffer.Insert(1000, std::string(100, 'a')));
  const char* tail = buffer.Pieces(2000, buffer.Bytes()).first.data();
  for (int n = 0; n < 1000; ++n) {
    ASSERT_TRUE(buffer.Insert(1100 + n, "b"));
  }
  EXPECT_EQ(buffer.Pieces(3000, buffer.Bytes()).first.data(), tail);
  EXPECT_EQ(buffer.Bytes(), (1U << 20) + 1100);
}

// The path of every key in the program: the core edits, its listener hears the change end, and
// the reader (the form layer, then the rule) takes the whole text in its pieces. Typing in the
// middle of a megabyte and reading after every key moves nothing but the gap, and the rule's
// tally of the pieces is the tally of the text.
TEST(GapBuffer, ReadingAfterEveryChangeLeavesTheGapAtTheCaret) {
  struct Reader final : EditListener {
    const EditCore* core = nullptr;
    TEvaluation last{};
    int reads = 0;
    void ChangeBegan() override {}
    void TextInserted(std::size_t /*at*/, std::size_t /*bytes*/) override {}
    void TextDeleted(std::size_t /*from*/, std::size_t /*to*/) override {}
    void SelectionMoved() override {}
    void ChangeEnded(bool textChanged) override {
      if (textChanged) {
        const TextPieces text = core->Text().Pieces(0, core->Text().Bytes());
        last = EvaluateText(BytesOf(text.first), BytesOf(text.second), true);
        ++reads;
      }
    }
  };
  Reader reader;
  EditCore core(reader);
  reader.core = &core;
  std::string model(1 << 20, 'x');
  ASSERT_TRUE(core.Insert(0, model));
  const std::size_t middle = model.size() / 2;
  core.Select(middle, middle);
  ASSERT_TRUE(core.Insert(middle, "7"));  // the gap comes to the caret, once
  model.insert(middle, "7");
  ASSERT_TRUE(core.Prepare(4096));  // and has room for what is typed next
  const char* tail = core.Text().Pieces(middle + 1000, core.Text().Bytes()).first.data();
  for (int n = 1; n <= 500; ++n) {
    const std::size_t at = middle + static_cast<std::size_t>(n);
    ASSERT_TRUE(core.Insert(at, n % 2 == 0 ? "a" : " "));
    model.insert(at, n % 2 == 0 ? "a" : " ");
    core.Select(at + 1, at + 1);
  }
  EXPECT_EQ(reader.reads, 502);
  EXPECT_EQ(core.Text().Pieces(middle + 1500, core.Text().Bytes()).first.data(), tail)
      << "the gap moved";
  EXPECT_EQ(reader.last, EvaluateText(BytesOf(model), true));
}

TEST(GapBuffer, RefusesInvalidUtf8AndPlacesInsideACharacter) {
  GapBuffer buffer;
  ASSERT_TRUE(buffer.Assign("Яa"));
  constexpr std::array<std::string_view, 9> invalid{"\xff",
                                                    "a\xc3",
                                                    "\xc0\xaf",
                                                    "\xe0\x80\xaf",
                                                    "\xed\xa0\x80",
                                                    "\xf4\x90\x80\x80",
                                                    std::string_view("a\0b", 3),
                                                    "\x80",
                                                    "\xf0\x9f\x98"};
  for (const std::string_view bytes : invalid) {
    EXPECT_FALSE(IsValidUtf8(bytes)) << testing::PrintToString(bytes);
    EXPECT_FALSE(buffer.Insert(0, bytes));
    EXPECT_FALSE(buffer.Assign(bytes));
  }
  EXPECT_FALSE(buffer.Insert(1, "b"));  // between the two bytes of Я
  EXPECT_FALSE(buffer.Insert(9, "b"));  // past the end
  EXPECT_EQ(buffer.Copy(0, buffer.Bytes()), "Яa");
  EXPECT_TRUE(IsValidUtf8("\xf4\x8f\xbf\xbf \xef\xbf\xbf 😀 Я abcdefghijklmnop"));
}

}  // namespace
}  // namespace numora::forms
