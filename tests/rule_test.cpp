// The evaluation rule, without any window.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rule/byte_tally.hpp"
#include "rule/evaluation.hpp"

namespace numora {
namespace {

struct RuleCase {
  std::string text;
  bool ignoreSpaces;
  TEvaluation expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" ignoreSpaces=" << c.ignoreSpaces;
}

class RuleTable : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleTable, GivesDigitVerdictAndColour) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(EvaluateText(BytesOf(c.text), c.ignoreSpaces), c.expected);
}

const TEvaluation kDanger{"9", "опасно", clRed};

// One case to a line, as a table.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleTable,
    testing::Values(
        RuleCase{"", true, {" ", "нет комментария", clSilver}},
        RuleCase{"", false, {" ", "нет комментария", clSilver}},
        RuleCase{"0", true, kDanger}, RuleCase{"9", true, kDanger}, RuleCase{"18", true, kDanger},
        RuleCase{"123456789", true, kDanger},
        RuleCase{"12", true, {"3", "великолепно", clLime}},
        RuleCase{"1 2", true, {"3", "великолепно", clLime}},
        RuleCase{"1 2", false, {"5", "", clSilver}},
        // Only spaces, skipped: the sum is 0, which is 9, not the empty-text result.
        RuleCase{" ", true, kDanger},
        RuleCase{" ", false, {"2", "о ней не вой", clSilver}},
        RuleCase{"1985", true, {"5", "", clSilver}},
        RuleCase{"7", true, {"7", "неплохо", clBlue}},
        RuleCase{"4", true, {"4", "осторожно", clYellow}},
        RuleCase{"a", true, {"4", "осторожно", clYellow}},
        RuleCase{"-", true, {"6", "не утраивай", clSilver}},
        RuleCase{"\t", true, {"6", "не утраивай", clSilver}},  // only the space is ever skipped
        RuleCase{"3.14", true, {"6", "не утраивай", clSilver}},
        RuleCase{"01.01.2000", true, kDanger},
        RuleCase{"Я", true, {"8", "", clSilver}},                 // two bytes, 208 and 175
        RuleCase{"1", true, {"1", "", clSilver}},
        RuleCase{std::string("\0", 1), true, {"6", "не утраивай", clSilver}},  // -48: a byte, not an end
        RuleCase{"\xFF\xFE", true, {"8", "", clSilver}}));                   // not UTF-8: bytes all the same
// clang-format on

int CastOutNines(std::int64_t sum) {
  return static_cast<int>(((sum - 1) % 9 + 9) % 9 + 1);
}

// 16 Mi bytes of 0xFF and a '1': the running sum is 207 * 2^24 + 1, past INT32_MAX. A 32-bit sum
// would wrap and give another digit; the rule must give the exact one.
TEST(DigitOfText, StaysExactPastThirtyTwoBits) {
  std::vector<std::uint8_t> text(std::size_t{1} << 24, 0xFF);
  text.push_back('1');
  const std::int64_t exact = (std::int64_t{207} << 24) + 1;
  const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(exact));
  ASSERT_NE(CastOutNines(exact), CastOutNines(wrapped));  // the case tells the two apart
  EXPECT_EQ(DigitOfText(text, true), CastOutNines(exact));
  EXPECT_EQ(DigitOfText(text, true), 1);
}

// The fast tally must agree with the plain loop on every length around its block and flush sizes,
// whatever the content, spaces everywhere included.
TEST(TallyBytes, FastPathsAgreeWithThePlainLoop) {
  std::mt19937 random(20);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> mixed(70000);
  for (auto& b : mixed) {
    b = static_cast<std::uint8_t>(byte(random) < 96 ? ' ' : byte(random));
  }
  const std::vector<std::uint8_t> spaces(70000, ' ');
  const std::vector<std::uint8_t> high(70000, 0xFF);
  // 16- and 64-byte steps with a flush every 4032 bytes (SSE2), 32- and 128-byte steps with a
  // flush every 8064 bytes (AVX2).
  const std::size_t lengths[] = {0,    1,    15,    16,    17,    31,    32,    33,    63,
                                 64,   65,   127,   128,   129,   143,   144,   145,   4095,
                                 4096, 4097, 4031,  4032,  4033,  8063,  8064,  8065,  8191,
                                 8192, 8193, 16127, 16128, 16129, 32255, 32256, 32257, 70000};
  std::string checked;
  for (const TallyPath& path : TallyPaths()) {
    checked += std::string(path.name) + (path.runs ? " " : " (not on this processor) ");
  }
  RecordProperty("paths", checked);
  std::cout << "tally paths: " << checked << '\n';
  for (const std::vector<std::uint8_t>* content : {&std::as_const(mixed), &spaces, &high}) {
    for (const std::size_t length : lengths) {
      // Start off the alignment too: the entry's text can begin anywhere.
      for (const std::size_t offset : {std::size_t{0}, std::size_t{3}}) {
        if (offset + length > content->size()) {
          continue;
        }
        const std::span<const std::uint8_t> bytes(content->data() + offset, length);
        const ByteTally plain = TallyBytesPlain(bytes);
        EXPECT_EQ(TallyBytes(bytes), plain) << "length " << length << " offset " << offset;
        for (const TallyPath& path : TallyPaths()) {
          if (path.runs) {
            EXPECT_EQ(path.tally(bytes), plain)
                << path.name << ": length " << length << " offset " << offset;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace numora
