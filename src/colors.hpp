// The named colours Numora paints with, as 24-bit RGB. Every other file takes its colours from
// here.
#pragma once

#include <cstdint>

namespace numora {

struct TColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend constexpr bool operator==(TColor, TColor) = default;
};

inline constexpr TColor clBlack{0x00, 0x00, 0x00};
inline constexpr TColor clWhite{0xFF, 0xFF, 0xFF};
inline constexpr TColor clNavy{0x00, 0x00, 0x80};
inline constexpr TColor clGray{0x80, 0x80, 0x80};
inline constexpr TColor clSilver{0xC0, 0xC0, 0xC0};
inline constexpr TColor clLime{0x00, 0xFF, 0x00};
inline constexpr TColor clYellow{0xFF, 0xFF, 0x00};
inline constexpr TColor clBlue{0x00, 0x00, 0xFF};
inline constexpr TColor clRed{0xFF, 0x00, 0x00};

}  // namespace numora
