// The calculator's rule: any text reduces to a digit from 1 to 9, and the digit to a verdict and
// a colour. Pure functions over bytes; nothing here knows about windows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "colors.hpp"

namespace numora {

// What the calculator window shows for one text.
struct TEvaluation {
  std::string_view NumberText;   // for NumLabel
  std::string_view VerdictText;  // for Mnenie
  TColor Color;                  // the font colour of both

  friend constexpr bool operator==(const TEvaluation&, const TEvaluation&) = default;
};

struct TVerdict {
  std::string_view VerdictText;
  TColor Color;

  friend constexpr bool operator==(const TVerdict&, const TVerdict&) = default;
};

// Sum of (byte - 48) over the text, spaces skipped when asked, cast down to 1..9.
// Defined for a text of at least one byte.
int DigitOfText(std::span<const std::uint8_t> text, bool ignoreSpaces);
// The same for a text held in two pieces, the first then the second (the entry's text, read where
// it lies): each tallied in place, the two as one text.
int DigitOfText(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                bool ignoreSpaces);

// The verdict for a digit from 1 to 9.
TVerdict VerdictOfDigit(int digit);

// Defined for every text, the empty one included.
TEvaluation EvaluateText(std::span<const std::uint8_t> text, bool ignoreSpaces);
TEvaluation EvaluateText(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                         bool ignoreSpaces);

// The entry hands over its text as chars; the rule counts them as unsigned bytes.
inline std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace numora
