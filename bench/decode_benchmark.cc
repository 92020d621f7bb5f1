// Throughput of reading a JPEG file to its quantized coefficients, in megapixels per second,
// beside the time the independent decoder takes to decode the same file fully to pixels.
//
// Photos come from the directory named by PLORVEX_PHOTOS, else bench/photos. Run a Release
// build:
//   decode_benchmark --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "photo_set.h"
#include "support/stb_decoder.h"

namespace {

using plorvex::bench::Photo;

// Reads the file to coefficients with our decompressor; returns the image size in pixels.
double decode_to_coefficients(const std::vector<uint8_t>& bytes) {
  plorvex::ErrorManager errors;
  plorvex::init_error_manager(&errors);
  plorvex::Decompressor d;
  d.error_manager = &errors;
  plorvex::create_decompressor(d);
  plorvex::use_memory_source(d, bytes.data(), bytes.size());
  plorvex::read_header(d);
  benchmark::DoNotOptimize(plorvex::read_coefficients(d));
  const double pixels = static_cast<double>(d.width) * d.height;
  plorvex::finish_decompress(d);
  plorvex::destroy_codec(d);
  return pixels;
}

struct Timed {
  const Photo* photo;
  double megapixels;
};

void ours(benchmark::State& state, const Timed* t) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_to_coefficients(t->photo->bytes));
  state.counters["MP/s"] = benchmark::Counter(t->megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void independent(benchmark::State& state, const Timed* t) {
  for (auto _ : state) {
    if (!plorvex::test::decode_and_discard(t->photo->bytes)) {
      state.SkipWithError("the independent decoder failed");
      break;
    }
  }
  state.counters["MP/s"] = benchmark::Counter(t->megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  // Both decoders allocate tens of megabytes per image.
  plorvex::bench::keep_freed_memory();
  // Kept alive for the whole run: the benchmarks point into them.
  static const std::vector<Photo> photos = plorvex::bench::load_photos();
  static std::vector<Timed> timed;
  timed.reserve(photos.size());
  for (const Photo& p : photos) timed.push_back({&p, decode_to_coefficients(p.bytes) / 1e6});
  for (const Timed& t : timed) {
    benchmark::RegisterBenchmark(("coefficients/" + t.photo->name).c_str(), ours, &t)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("independent_full_decode/" + t.photo->name).c_str(), independent, &t)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
