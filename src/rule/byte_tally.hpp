// One pass over a text: the sum of its bytes and the number of spaces among them.
// This is the only loop the evaluation runs over the text, so it is the hot path of every
// keystroke.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace numora {

struct ByteTally {
  std::uint64_t sum = 0;     // sum of all byte values, 0..255 each
  std::uint64_t spaces = 0;  // how many bytes are 32

  friend constexpr bool operator==(ByteTally, ByteTally) = default;
};

// The fastest path this build and this processor offer.
ByteTally TallyBytes(std::span<const std::uint8_t> bytes);

// A plain byte-at-a-time loop: the reference the fast paths are checked against.
ByteTally TallyBytesPlain(std::span<const std::uint8_t> bytes);

#if defined(__SSE2__)
// 16 bytes at a time; every x86-64 processor has SSE2.
ByteTally TallyBytesSse2(std::span<const std::uint8_t> bytes);
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// 32 bytes at a time. Built into every x86-64 build, called only where the processor has AVX2.
ByteTally TallyBytesAvx2(std::span<const std::uint8_t> bytes);
#endif

// Every path this build has, and whether this processor can run it: TallyBytes takes the last one
// it can run, and each must give the same tally as the plain loop.
struct TallyPath {
  std::string_view name;
  ByteTally (*tally)(std::span<const std::uint8_t> bytes);
  bool runs;
};
std::span<const TallyPath> TallyPaths();

}  // namespace numora
