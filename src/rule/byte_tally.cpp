#include "rule/byte_tally.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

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
  constexpr std::size_t kVector = 16;
  constexpr std::size_t kBlock = 4 * kVector;  // four loads a step keep both load ports busy
  // A space counter lane is one byte and grows by up to four a step: flush it into the 64-bit
  // lanes before it can pass 255.
  constexpr std::size_t kStepsPerFlush = 255 / 4;

  const __m128i space = _mm_set1_epi8(static_cast<char>(kSpace));
  // Two sums, so that consecutive additions do not wait for each other.
  __m128i sumA = _mm_setzero_si128();
  __m128i sumB = _mm_setzero_si128();
  __m128i spaces = _mm_setzero_si128();
  const std::uint8_t* p = bytes.data();
  std::size_t blocks = bytes.size() / kBlock;

  while (blocks > 0) {
    const std::size_t steps = std::min(blocks, kStepsPerFlush);
    __m128i counts = _mm_setzero_si128();
    for (std::size_t i = 0; i < steps; ++i, p += kBlock) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kVector));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * kVector));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * kVector));
      sumA = AddBytesTo(sumA, a);
      sumB = AddBytesTo(sumB, b);
      sumA = AddBytesTo(sumA, c);
      sumB = AddBytesTo(sumB, d);
      // A matching lane compares as 0xFF, that is -1, so subtracting the matches counts up.
      const __m128i matches =
          _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(a, space), _mm_cmpeq_epi8(b, space)),
                       _mm_add_epi8(_mm_cmpeq_epi8(c, space), _mm_cmpeq_epi8(d, space)));
      counts = _mm_sub_epi8(counts, matches);
    }
    spaces = AddBytesTo(spaces, counts);
    blocks -= steps;
  }
  // Fewer than four vectors left: one at a time (a lane counts at most 3 here).
  __m128i counts = _mm_setzero_si128();
  for (const std::uint8_t* end = bytes.data() + bytes.size(); end - p >= 16; p += kVector) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    sumA = AddBytesTo(sumA, v);
    counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, space));
  }
  spaces = AddBytesTo(spaces, counts);

  ByteTally tally{HorizontalSum(_mm_add_epi64(sumA, sumB)), HorizontalSum(spaces)};
  const ByteTally tail = TallyBytesPlain(bytes.subspan(static_cast<std::size_t>(p - bytes.data())));
  tally.sum += tail.sum;
  tally.spaces += tail.spaces;
  return tally;
}

#endif

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

__attribute__((target("avx2"))) inline __m256i AddBytesTo(__m256i acc, __m256i v) {
  return _mm256_add_epi64(acc, _mm256_sad_epu8(v, _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) inline std::uint64_t HorizontalSum(__m256i acc) {
  const __m128i halves =
      _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

// Read at offset k, its 32 bytes keep only the last k lanes of a vector.
constexpr std::array<std::uint8_t, 64> kLastBytesMask = [] {
  std::array<std::uint8_t, 64> mask{};
  for (std::size_t i = 32; i < mask.size(); ++i) {
    mask[i] = 0xFF;
  }
  return mask;
}();

}  // namespace

// The same loop as the SSE2 one, 32 bytes a vector: the sum and the space count of 32 bytes take
// fewer instructions than the sum alone does 16 bytes at a time, so the count comes for free.
__attribute__((target("avx2"))) ByteTally TallyBytesAvx2(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kVector = 32;
  constexpr std::size_t kBlock = 4 * kVector;
  constexpr std::size_t kStepsPerFlush = 255 / 4;

  if (bytes.size() < kVector) {
    // Shorter than one vector: the SSE2 loop takes it whole.
    return TallyBytesSse2(bytes);
  }
  const __m256i space = _mm256_set1_epi8(static_cast<char>(kSpace));
  __m256i sumA = _mm256_setzero_si256();
  __m256i sumB = _mm256_setzero_si256();
  __m256i spaces = _mm256_setzero_si256();
  const std::uint8_t* p = bytes.data();
  std::size_t blocks = bytes.size() / kBlock;

  while (blocks > 0) {
    const std::size_t steps = std::min(blocks, kStepsPerFlush);
    __m256i counts = _mm256_setzero_si256();
    for (std::size_t i = 0; i < steps; ++i, p += kBlock) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kVector));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * kVector));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3 * kVector));
      sumA = AddBytesTo(sumA, a);
      sumB = AddBytesTo(sumB, b);
      sumA = AddBytesTo(sumA, c);
      sumB = AddBytesTo(sumB, d);
      const __m256i matches = _mm256_add_epi8(
          _mm256_add_epi8(_mm256_cmpeq_epi8(a, space), _mm256_cmpeq_epi8(b, space)),
          _mm256_add_epi8(_mm256_cmpeq_epi8(c, space), _mm256_cmpeq_epi8(d, space)));
      counts = _mm256_sub_epi8(counts, matches);
    }
    spaces = AddBytesTo(spaces, counts);
    blocks -= steps;
  }
  const std::uint8_t* const end = bytes.data() + bytes.size();
  __m256i counts = _mm256_setzero_si256();
  for (; end - p >= static_cast<std::ptrdiff_t>(kVector); p += kVector) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    sumA = AddBytesTo(sumA, v);
    counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(v, space));
  }
  // The last 0 to 31 bytes: the final 32 bytes of the text, with the ones already counted zeroed
  // (a zero adds nothing and is no space).
  const auto left = static_cast<std::size_t>(end - p);
  const __m256i last = _mm256_and_si256(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - kVector)),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLastBytesMask.data() + left)));
  sumA = AddBytesTo(sumA, last);
  counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(last, space));
  spaces = AddBytesTo(spaces, counts);
  return {HorizontalSum(_mm256_add_epi64(sumA, sumB)), HorizontalSum(spaces)};
}

#endif

std::span<const TallyPath> TallyPaths() {
  // Slowest first. Added one by one rather than listed in one initializer: a list broken by
  // preprocessor lines is indented differently by each clang-format release.
  static const std::vector<TallyPath> paths = [] {
    std::vector<TallyPath> built{{"plain", TallyBytesPlain, true}};
#if defined(__SSE2__)
    built.push_back({"sse2", TallyBytesSse2, true});
#endif
#if defined(__x86_64__) && defined(__GNUC__)
    built.push_back({"avx2", TallyBytesAvx2, __builtin_cpu_supports("avx2") != 0});
#endif
    return built;
  }();
  return paths;
}

ByteTally TallyBytes(std::span<const std::uint8_t> bytes) {
  // Chosen once: the processor does not change while the program runs.
  static const auto tally = [] {
    const std::span<const TallyPath> paths = TallyPaths();
    return std::find_if(paths.rbegin(), paths.rend(), [](const TallyPath& p) { return p.runs; })
        ->tally;
  }();
  return tally(bytes);
}

}  // namespace numora
