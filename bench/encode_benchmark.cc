// Throughput of the encoders' hot loops over the coefficient blocks of real photos, portable
// and vector routines side by side: sequential Huffman block coding with the standard tables
// (T.81 K.3, K.5), and the band preparation of progressive AC first and refinement scans.
// Every block of every component is coded in turn, as one stream.
//
// Photos come from the directory named by PLORVEX_PHOTOS, else bench/photos. Run a Release
// build:
//   encode_benchmark --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/huffman_block_coder.h"
#include "codec/encode/huffman_tables.h"
#include "codec/encode/progressive_prepare.h"
#include "codec/simd/cpu_detection.h"
#include "codec/simd/huffman_block_coder_avx512.h"
#include "codec/simd/huffman_block_coder_sse2.h"
#include "codec/simd/processor_features.h"
#include "codec/simd/progressive_prepare_avx2.h"
#include "codec/simd/progressive_prepare_avx512.h"
#include "codec/simd/progressive_prepare_sse2.h"
#include "photo_set.h"

namespace {

using plorvex::CoefBlock;

struct Blocks {
  std::string name;
  std::vector<CoefBlock> blocks;
};

// Every coefficient block of the photo, component after component.
Blocks read_blocks(const plorvex::bench::Photo& photo) {
  plorvex::ErrorManager errors;
  plorvex::init_error_manager(&errors);
  plorvex::Decompressor d;
  d.error_manager = &errors;
  plorvex::create_decompressor(d);
  plorvex::use_memory_source(d, photo.bytes.data(), photo.bytes.size());
  plorvex::read_header(d);
  plorvex::VirtualBlockArray** arrays = plorvex::read_coefficients(d);
  Blocks result{photo.name, {}};
  for (int ci = 0; ci < d.component_count; ++ci) {
    const plorvex::ComponentInfo& component = d.components[ci];
    for (uint32_t row = 0; row < component.blocks_down; ++row) {
      plorvex::CoefBlockArray rows = d.memory_manager->access_virt_block_array(d, arrays[ci], row, 1, false);
      result.blocks.insert(result.blocks.end(), rows[0], rows[0] + component.blocks_across);
    }
  }
  plorvex::finish_decompress(d);
  plorvex::destroy_codec(d);
  return result;
}

// The standard luminance tables in their encoding form.
struct StandardCodes {
  plorvex::HuffCodeTable dc;
  plorvex::HuffCodeTable ac;
};

StandardCodes standard_codes() {
  plorvex::ErrorManager errors;
  plorvex::init_error_manager(&errors);
  plorvex::Compressor c;
  c.error_manager = &errors;
  plorvex::create_compressor(c);
  plorvex::install_standard_huff_tables(c);
  plorvex::HuffCodeTable* dc = nullptr;
  plorvex::HuffCodeTable* ac = nullptr;
  plorvex::build_code_table(c, true, 0, &dc);
  plorvex::build_code_table(c, false, 0, &ac);
  StandardCodes codes{*dc, *ac};
  plorvex::destroy_codec(c);
  return codes;
}

void sequential(benchmark::State& state, const Blocks* b, plorvex::HuffmanBlockCoder code) {
  static const StandardCodes codes = standard_codes();
  std::vector<uint8_t> out(1 << 22);
  uint64_t bytes = 0;
  for (auto _ : state) {
    plorvex::BitCursor bits{out.data(), 0, 0};
    int32_t last_dc = 0;
    for (const CoefBlock& block : b->blocks) {
      if (!code(bits, block, last_dc, codes.dc, codes.ac)) {
        state.SkipWithError("a block the standard tables cannot code");
        return;
      }
      last_dc = block.coef[0];
      // Start the buffer again well before it could overflow.
      if (bits.out > out.data() + out.size() - 2 * plorvex::max_block_bytes) {
        bytes += static_cast<uint64_t>(bits.out - out.data());
        bits.out = out.data();
      }
    }
    bytes += static_cast<uint64_t>(bits.out - out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mblocks/s"] = benchmark::Counter(static_cast<double>(b->blocks.size()) / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["out MB/iter"] = static_cast<double>(bytes) / 1e6 / static_cast<double>(state.iterations());
}

// The bands of the default search's first scans (1-8, 9-63) at Al 0.
void prepare_first(benchmark::State& state, const Blocks* b, plorvex::PrepareFirstFn prepare) {
  plorvex::FirstScanPrep prep;
  for (auto _ : state) {
    for (const CoefBlock& block : b->blocks) {
      prepare(block, plorvex::natural_order + 1, 8, 0, prep);
      benchmark::DoNotOptimize(prep.nonzero_mask);
      prepare(block, plorvex::natural_order + 9, 55, 0, prep);
      benchmark::DoNotOptimize(prep.nonzero_mask);
    }
  }
  state.counters["Mblocks/s"] = benchmark::Counter(static_cast<double>(b->blocks.size()) / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// The refinement of the whole band from Al 1 to Al 0.
void prepare_refine(benchmark::State& state, const Blocks* b, plorvex::PrepareRefineFn prepare) {
  plorvex::RefineScanPrep prep;
  for (auto _ : state) {
    for (const CoefBlock& block : b->blocks) {
      benchmark::DoNotOptimize(prepare(block, plorvex::natural_order + 1, 63, 0, prep));
    }
  }
  state.counters["Mblocks/s"] = benchmark::Counter(static_cast<double>(b->blocks.size()) / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// Counts the bytes written and reuses one buffer.
class CountingDestination final : public plorvex::DestinationManager {
 public:
  void start(plorvex::Compressor&) override { reset(); }
  void empty(plorvex::Compressor&) override {
    bytes += buffer_.size();
    reset();
  }
  void finish(plorvex::Compressor&) override {}
  void reset() {
    next_byte = buffer_.data();
    free_bytes = static_cast<uint32_t>(buffer_.size());
  }
  uint64_t bytes = 0;

 private:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 16);
};

// A progressive AC first scan of band Ss..Se at Al through the entropy encoder, both its
// passes (gathering, then output with the tables gathered), over every block of the photo as
// one component fed `width` blocks per call (1: one MCU per call, as interleaved scans are).
// Band 9-63 at Al 2 is empty in most blocks, so it shows the per-block cost of the calls.
void progressive_scan(benchmark::State& state, const Blocks* b, int Ss, int Se, int Al, uint32_t width) {
  plorvex::ErrorManager errors;
  plorvex::init_error_manager(&errors);
  plorvex::Compressor c;
  c.error_manager = &errors;
  plorvex::create_compressor(c);
  CountingDestination destination;
  c.destination = &destination;
  c.progressive = true;
  plorvex::ComponentInfo component{};
  c.Ss = Ss;
  c.Se = Se;
  c.Ah = 0;
  c.Al = Al;
  c.layout.scan_component_count = 1;
  c.layout.scan_components[0] = &component;
  c.layout.mcu_total_blocks = 1;
  c.layout.mcu_block_owner[0] = 0;
  plorvex::EntropyEncoder* encoder = plorvex::create_progressive_encoder(c);
  const auto count = static_cast<uint32_t>(b->blocks.size());
  for (auto _ : state) {
    for (bool gather : {true, false}) {
      encoder->start_pass(c, gather);
      for (uint32_t at = 0; at < count; at += width) {
        const uint32_t n = width < count - at ? width : count - at;
        if (n == 1) {
          const CoefBlock* mcu = &b->blocks[at];
          encoder->encode_mcu(c, &mcu);
        } else {
          encoder->encode_row(c, &b->blocks[at], n);
        }
      }
      encoder->finish_pass(c);
    }
  }
  plorvex::destroy_codec(c);
  state.counters["Mblocks/s"] =
      benchmark::Counter(static_cast<double>(count) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  plorvex::bench::keep_freed_memory();
  // Kept alive for the whole run: the benchmarks point into them.
  static std::vector<Blocks> photos;
  for (const plorvex::bench::Photo& p : plorvex::bench::load_photos()) photos.push_back(read_blocks(p));
  for (const Blocks& b : photos) {
    auto add = [&b](const std::string& what, auto run, auto routine) {
      benchmark::RegisterBenchmark((what + "/" + b.name).c_str(), run, &b, routine)
          ->Unit(benchmark::kMillisecond);
    };
    add("sequential_portable", sequential, plorvex::code_block_portable);
    add("prepare_first_portable", prepare_first, plorvex::prepare_first_portable);
    add("prepare_refine_portable", prepare_refine, plorvex::prepare_refine_portable);
#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER
    add("sequential_sse2", sequential, plorvex::encode_block_sse2);
#endif
#ifdef PLORVEX_HAVE_SSE2_PREPARE
    add("prepare_first_sse2", prepare_first, plorvex::prepare_first_sse2);
    add("prepare_refine_sse2", prepare_refine, plorvex::prepare_refine_sse2);
#endif
    const uint32_t features = plorvex::detect_processor_features(plorvex::host_cpuid());
#ifdef PLORVEX_HAVE_AVX2_PREPARE
    if (features & plorvex::feature_avx2) {
      add("prepare_first_avx2", prepare_first, plorvex::prepare_first_avx2);
      add("prepare_refine_avx2", prepare_refine, plorvex::prepare_refine_avx2);
    }
#endif
#ifdef PLORVEX_HAVE_AVX512_PREPARE
    if (features & plorvex::feature_avx512) {
#ifdef PLORVEX_HAVE_AVX512_BLOCK_CODER
      add("sequential_avx512", sequential, plorvex::encode_block_avx512);
#endif
      add("prepare_first_avx512", prepare_first, plorvex::prepare_first_avx512);
      add("prepare_refine_avx512", prepare_refine, plorvex::prepare_refine_avx512);
    }
#endif
    for (uint32_t width : {1u, 640u}) {
      const std::string fed = width == 1 ? "_per_block" : "_rows";
      benchmark::RegisterBenchmark(("progressive_9_63_al2" + fed + "/" + b.name).c_str(), progressive_scan,
                                   &b, 9, 63, 2, width)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("progressive_1_8_al0" + fed + "/" + b.name).c_str(), progressive_scan, &b,
                                   1, 8, 0, width)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
