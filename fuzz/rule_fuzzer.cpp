// Differential fuzzing of the evaluation rule: every input gives the same result as a reference
// written plainly from the rule itself, with none of the shortcuts the real code takes (vector byte
// sums, arithmetic modulo 9, shared tables).
//
// Input layout: the first byte holds the options, the rest is the text.
//   bit 0     ignoreSpaces
//   bit 1     repeat the text (bits 2..7) + 1 times, so that short inputs reach the long texts
//             where vector blocks and counter flushes happen
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "rule/evaluation.hpp"

namespace {

struct Expected {
  const char* number;
  const char* verdict;
  std::uint8_t r, g, b;
};

// The table once more, written out by hand rather than taken from the code under test.
constexpr std::array<Expected, 10> kRows{{
    {" ", "нет комментария", 0xC0, 0xC0, 0xC0},  // the empty text
    {"1", "", 0xC0, 0xC0, 0xC0},
    {"2", "о ней не вой", 0xC0, 0xC0, 0xC0},
    {"3", "великолепно", 0x00, 0xFF, 0x00},
    {"4", "осторожно", 0xFF, 0xFF, 0x00},
    {"5", "", 0xC0, 0xC0, 0xC0},
    {"6", "не утраивай", 0xC0, 0xC0, 0xC0},
    {"7", "неплохо", 0x00, 0x00, 0xFF},
    {"8", "", 0xC0, 0xC0, 0xC0},
    {"9", "опасно", 0xFF, 0x00, 0x00},
}};

// Row 0 for the empty text, otherwise the digit 1..9.
int ReferenceRow(const std::vector<std::uint8_t>& text, bool ignoreSpaces) {
  if (text.empty()) {
    return 0;
  }
  std::int64_t sum = 0;
  for (const std::uint8_t byte : text) {
    if (byte == 32 && ignoreSpaces) {
      continue;
    }
    sum += static_cast<std::int64_t>(byte) - 48;
  }
  while (sum < 1) {
    sum += 9;
  }
  while (sum > 9) {
    sum -= 9;
  }
  return static_cast<int>(sum);
}

[[noreturn]] void Mismatch(const std::vector<std::uint8_t>& text, bool ignoreSpaces, int row,
                           const numora::TEvaluation& got) {
  std::fprintf(stderr,
               "mismatch: %zu bytes, ignoreSpaces=%d: expected \"%s\" \"%s\", got \"%.*s\" "
               "\"%.*s\" #%02X%02X%02X\n",
               text.size(), ignoreSpaces ? 1 : 0, kRows.at(static_cast<std::size_t>(row)).number,
               kRows.at(static_cast<std::size_t>(row)).verdict,
               static_cast<int>(got.NumberText.size()), got.NumberText.data(),
               static_cast<int>(got.VerdictText.size()), got.VerdictText.data(), got.Color.r,
               got.Color.g, got.Color.b);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool ignoreSpaces = (data[0] & 1U) != 0;
  const std::size_t copies = (data[0] & 2U) != 0 ? (data[0] >> 2U) + 1U : 1U;
  const std::string_view once(reinterpret_cast<const char*>(data + 1), size - 1);
  // An allocation of exactly the text's size, so that AddressSanitizer sees any read past its end.
  std::vector<std::uint8_t> text(once.size() * copies);
  for (std::size_t i = 0; i < copies; ++i) {
    std::copy(once.begin(), once.end(),
              text.begin() + static_cast<std::ptrdiff_t>(i * once.size()));
  }

  const numora::TEvaluation got = numora::EvaluateText(text, ignoreSpaces);
  const int row = ReferenceRow(text, ignoreSpaces);
  const Expected& want = kRows.at(static_cast<std::size_t>(row));
  if (got.NumberText != want.number || got.VerdictText != want.verdict || got.Color.r != want.r ||
      got.Color.g != want.g || got.Color.b != want.b) {
    Mismatch(text, ignoreSpaces, row, got);
  }
  return 0;
}
