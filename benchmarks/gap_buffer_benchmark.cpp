// The entry's text store at 10 MiB against the plain ways: a character typed in the middle
// (against std::string::insert, which moves the tail) and a far character offset turned into a
// byte offset (against GLib's g_utf8_offset_to_pointer on one contiguous string); and the UTF-8
// check and count every text coming in gets, of ASCII (0) and of Cyrillic (1), against GLib's.
//   build/benchmarks/gap_buffer_benchmark --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <glib.h>

#include <array>
#include <cstdint>
#include <string>

#include "forms/gap_buffer.hpp"

namespace {

constexpr std::size_t kSize = std::size_t{10} << 20;

const std::string& Text() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < kSize) {
      t += "Numora считает 12.03.1985 ";
    }
    return t;
  }();
  return text;
}

// Typing in the middle: the gap stays where the caret types.
void GapBufferTypeInTheMiddle(benchmark::State& state) {
  numora::forms::GapBuffer buffer;
  buffer.Assign(Text());
  std::size_t at = buffer.ByteOfChar(buffer.Chars() / 2);
  while (state.KeepRunning()) {
    buffer.Insert(at, "7");
    ++at;
  }
  benchmark::DoNotOptimize(buffer.Bytes());
}
BENCHMARK(GapBufferTypeInTheMiddle);

void StringTypeInTheMiddle(benchmark::State& state) {
  std::string text = Text();
  std::size_t at = text.size() / 2;
  while (state.KeepRunning()) {
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), '7');
    ++at;
  }
  benchmark::DoNotOptimize(text.size());
}
BENCHMARK(StringTypeInTheMiddle);

// A reader asks for a character far from where anyone works: the middle of the text, with no
// remembered place nearer than either end.
void GapBufferFarOffset(benchmark::State& state) {
  numora::forms::GapBuffer buffer;
  while (state.KeepRunning()) {
    state.PauseTiming();
    buffer.Assign(Text());  // forgets every remembered place
    const std::size_t middle = buffer.Chars() / 2;
    state.ResumeTiming();
    benchmark::DoNotOptimize(buffer.ByteOfChar(middle));
  }
}
BENCHMARK(GapBufferFarOffset);

void GlibFarOffset(benchmark::State& state) {
  const std::string& text = Text();
  const auto middle =
      static_cast<glong>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) / 2);
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(g_utf8_offset_to_pointer(text.data(), middle));
  }
}
BENCHMARK(GlibFarOffset);

const std::string& TextOf(std::int64_t kind) {
  static const std::array<std::string, 2> texts = [] {
    std::array<std::string, 2> t;
    for (std::size_t i = 0; i < t.size(); ++i) {
      while (t.at(i).size() < kSize) {
        t.at(i) += i == 0 ? "Numora counts 12.03.1985 " : "съешь же ещё этих мягких булок ";
      }
    }
    return t;
  }();
  return texts.at(static_cast<std::size_t>(kind));
}

void OursCheck(benchmark::State& state) {
  const std::string& text = TextOf(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(numora::forms::IsValidUtf8(text));
  }
}
BENCHMARK(OursCheck)->Arg(0)->Arg(1);

void GlibCheck(benchmark::State& state) {
  const std::string& text = TextOf(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_utf8_validate_len(text.data(), text.size(), nullptr));
  }
}
BENCHMARK(GlibCheck)->Arg(0)->Arg(1);

void OursCount(benchmark::State& state) {
  const std::string& text = TextOf(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(numora::forms::CountChars(text));
  }
}
BENCHMARK(OursCount)->Arg(0)->Arg(1);

void GlibCount(benchmark::State& state) {
  const std::string& text = TextOf(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  }
}
BENCHMARK(GlibCount)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
