#include "rule/evaluation.hpp"

#include <array>
#include <cassert>

#include "rule/byte_tally.hpp"

namespace numora {

namespace {

// One row per digit, 1 to 9.
constexpr std::array<TVerdict, 9> kVerdicts{{
    {"", clSilver},
    {"о ней не вой", clSilver},
    {"великолепно", clLime},
    {"осторожно", clYellow},
    {"", clSilver},
    {"не утраивай", clSilver},
    {"неплохо", clBlue},
    {"", clSilver},
    {"опасно", clRed},
}};

constexpr std::array<std::string_view, 9> kDigitTexts{"1", "2", "3", "4", "5", "6", "7", "8", "9"};

constexpr TEvaluation kEmptyTextEvaluation{" ", "нет комментария", clSilver};

constexpr std::uint64_t kZero = 48;  // the code of '0'
constexpr std::uint64_t kSpaceAboveZero = kZero - 32;

}  // namespace

int DigitOfText(std::span<const std::uint8_t> text, bool ignoreSpaces) {
  return DigitOfText(text, {}, ignoreSpaces);
}

int DigitOfText(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                bool ignoreSpaces) {
  assert(!first.empty() || !second.empty());
  const ByteTally a = TallyBytes(first);
  const ByteTally b = second.empty() ? ByteTally{} : TallyBytes(second);
  const std::uint64_t size = first.size() + second.size();
  // The running sum is sum - 48 * n, plus 16 for every skipped space (it would have counted
  // 32 - 48). It can be far below zero and, for long texts, beyond any fixed width, so it is only
  // ever kept modulo 9: each term is reduced before it is combined, and nothing can overflow.
  const std::uint64_t skipped = ignoreSpaces ? a.spaces % 9 + b.spaces % 9 : 0;
  const std::uint64_t positive = a.sum % 9 + b.sum % 9 + (kSpaceAboveZero % 9) * (skipped % 9);
  const std::uint64_t negative = (kZero % 9) * (size % 9);
  const auto residue = static_cast<int>((positive + 81 - negative) % 9);  // 81: keeps it >= 0
  // A residue of 0 stands for a sum that is a multiple of 9, which casts out to 9, never 0.
  return residue == 0 ? 9 : residue;
}

TVerdict VerdictOfDigit(int digit) {
  assert(digit >= 1 && digit <= 9);
  return kVerdicts.at(static_cast<std::size_t>(digit - 1));
}

TEvaluation EvaluateText(std::span<const std::uint8_t> text, bool ignoreSpaces) {
  return EvaluateText(text, {}, ignoreSpaces);
}

TEvaluation EvaluateText(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                         bool ignoreSpaces) {
  if (first.empty() && second.empty()) {
    return kEmptyTextEvaluation;
  }
  const int digit = DigitOfText(first, second, ignoreSpaces);
  const TVerdict verdict = VerdictOfDigit(digit);
  return {kDigitTexts.at(static_cast<std::size_t>(digit - 1)), verdict.VerdictText, verdict.Color};
}

}  // namespace numora
