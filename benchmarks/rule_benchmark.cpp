// The rule against the floor it should reach: reading the text once.
//   build/benchmarks/rule_benchmark --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true
// Compare EvaluateText with VectorByteSum of the same size: the ratio of their times is the figure.
// On a busy machine add --benchmark_enable_random_interleaving=true, so both see the same load.
#include <benchmark/benchmark.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <random>
#include <vector>

#include "rule/byte_tally.hpp"
#include "rule/evaluation.hpp"

namespace {

// A text like a user's: digits, letters, spaces, Cyrillic.
const std::vector<std::uint8_t>& Text(std::size_t size) {
  static std::vector<std::uint8_t> text;
  if (text.size() < size) {
    const char sample[] = "12.03.1985 Numora считает 1 2 3 ";
    text.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      text[i] = static_cast<std::uint8_t>(sample[i % (sizeof sample - 1)]);
    }
  }
  return text;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void EvaluateTextBench(benchmark::State& state) {
  const std::span<const std::uint8_t> text(Text(state.range(0)).data(), state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(numora::EvaluateText(text, true));
  }
  SetBytes(state);
}

// The floor: a vectorised sum of the bytes, with no space handling at all.
void VectorByteSum(benchmark::State& state) {
  const std::uint8_t* data = Text(state.range(0)).data();
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
#if defined(__SSE2__)
    __m128i a = _mm_setzero_si128();
    __m128i b = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
      const auto* p = reinterpret_cast<const __m128i*>(data + i);
      a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(p), _mm_setzero_si128()));
      b = _mm_add_epi64(b, _mm_sad_epu8(_mm_loadu_si128(p + 1), _mm_setzero_si128()));
      a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(p + 2), _mm_setzero_si128()));
      b = _mm_add_epi64(b, _mm_sad_epu8(_mm_loadu_si128(p + 3), _mm_setzero_si128()));
    }
    a = _mm_add_epi64(a, b);
    std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(a)) +
                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(a, a)));
    for (; i < size; ++i) {
      sum += data[i];
    }
#else
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
      sum += data[i];
    }
#endif
    benchmark::DoNotOptimize(sum);
  }
  SetBytes(state);
}

// What a straightforward implementation of the rule costs: one byte at a time, with the skip.
void PlainByteLoop(benchmark::State& state) {
  const std::uint8_t* data = Text(state.range(0)).data();
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
      benchmark::DoNotOptimize(i);  // keeps the compiler from vectorising it into something else
      if (data[i] != ' ') {
        sum += data[i] - 48;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  SetBytes(state);
}

constexpr std::int64_t kSizes[] = {64, 4 << 10, 1 << 20, 64 << 20};

void Sizes(benchmark::internal::Benchmark* bench) {
  for (const std::int64_t size : kSizes) {
    bench->Arg(size);
  }
}

BENCHMARK(VectorByteSum)->Apply(Sizes);
BENCHMARK(EvaluateTextBench)->Apply(Sizes);
BENCHMARK(PlainByteLoop)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
