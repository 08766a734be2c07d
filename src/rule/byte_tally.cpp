#include "rule/byte_tally.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>

namespace numora {

namespace {
constexpr std::uint8_t kSpace = 32;
}

ByteTally TallyBytesPlain(std::span<const std::uint8_t> bytes) {
  ByteTally tally;
  for (const std::uint8_t byte : bytes) {
    tally.sum += byte;
    tally.spaces += byte == kSpace ? 1U : 0U;
  }
  return tally;
}

#if defined(__SSE2__)

namespace {

// Adds the 16 byte lanes of v into the two 64-bit halves of acc.
inline __m128i AddBytesTo(__m128i acc, __m128i v) {
  return _mm_add_epi64(acc, _mm_sad_epu8(v, _mm_setzero_si128()));
}

inline std::uint64_t HorizontalSum(__m128i acc) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
}

}  // namespace

ByteTally TallyBytesSse2(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kBlock = 64;  // four vectors a step keep both load ports busy
  // A space counter lane is one byte and grows by up to four a step: flush it into the 64-bit
  // lanes before it can pass 255.
  constexpr std::size_t kStepsPerFlush = 255 / 4;

  const __m128i space = _mm_set1_epi8(static_cast<char>(kSpace));
  __m128i sum = _mm_setzero_si128();
  __m128i spaces = _mm_setzero_si128();
  const std::uint8_t* p = bytes.data();
  std::size_t blocks = bytes.size() / kBlock;

  while (blocks > 0) {
    const std::size_t steps = std::min(blocks, kStepsPerFlush);
    __m128i counts = _mm_setzero_si128();
    for (std::size_t i = 0; i < steps; ++i, p += kBlock) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
      sum = AddBytesTo(sum, a);
      sum = AddBytesTo(sum, b);
      sum = AddBytesTo(sum, c);
      sum = AddBytesTo(sum, d);
      // A matching lane compares as 0xFF, that is -1, so subtracting the matches counts up.
      const __m128i matches =
          _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(a, space), _mm_cmpeq_epi8(b, space)),
                       _mm_add_epi8(_mm_cmpeq_epi8(c, space), _mm_cmpeq_epi8(d, space)));
      counts = _mm_sub_epi8(counts, matches);
    }
    spaces = AddBytesTo(spaces, counts);
    blocks -= steps;
  }

  ByteTally tally{HorizontalSum(sum), HorizontalSum(spaces)};
  const ByteTally tail =
      TallyBytesPlain(bytes.subspan(static_cast<std::size_t>(p - bytes.data())));
  tally.sum += tail.sum;
  tally.spaces += tail.spaces;
  return tally;
}

#endif

ByteTally TallyBytes(std::span<const std::uint8_t> bytes) {
#if defined(__SSE2__)
  return TallyBytesSse2(bytes);
#else
  return TallyBytesPlain(bytes);
#endif
}

}  // namespace numora
