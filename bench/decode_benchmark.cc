// Throughput of reading a JPEG file to its quantized coefficients, in megapixels per second,
// beside the time the independent decoder takes to decode the same file fully to pixels.
//
// Photos come from the directory named by PLORVEX_PHOTOS, else ../shared/corpus/photos beside
// the source tree. Run a Release build:
//   decode_benchmark --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

constexpr const char* default_photos = PLORVEX_DEFAULT_PHOTOS;

struct Photo {
  std::string name;
  std::vector<uint8_t> bytes;
  double megapixels = 0;
};

std::vector<uint8_t> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

void ours(benchmark::State& state, const Photo* photo) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_to_coefficients(photo->bytes));
  state.counters["MP/s"] =
      benchmark::Counter(photo->megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void independent(benchmark::State& state, const Photo* photo) {
  for (auto _ : state) {
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(photo->bytes.data(), static_cast<int>(photo->bytes.size()),
                                            &width, &height, &channels, 0);
    if (pixels == nullptr) {
      state.SkipWithError("the independent decoder failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  state.counters["MP/s"] =
      benchmark::Counter(photo->megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  // Both decoders allocate tens of megabytes per image. Keeping freed memory in the heap
  // (instead of returning it to the system after every image) measures decoding rather
  // than page faults, for both alike.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const char* env = std::getenv("PLORVEX_PHOTOS");
  const fs::path folder = env != nullptr ? env : default_photos;
  std::vector<fs::path> paths;
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".jpg") paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr, "no .jpg files in %s (set PLORVEX_PHOTOS)\n", folder.c_str());
    return 1;
  }
  // Kept alive for the whole run: the benchmarks point into it.
  static std::vector<Photo> photos;
  photos.reserve(paths.size());
  for (const fs::path& path : paths) {
    Photo& p = photos.emplace_back();
    p.name = path.stem().string();
    p.bytes = read_whole(path);
    p.megapixels = decode_to_coefficients(p.bytes) / 1e6;
  }
  for (const Photo& p : photos) {
    benchmark::RegisterBenchmark(("coefficients/" + p.name).c_str(), ours, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("independent_full_decode/" + p.name).c_str(), independent, &p)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
