/*
 * Builds a decompressor and a compressor in memory so that tests can plan a transform without a
 * coded image. The constructor lays out the decompressor's components and requests one coefficient
 * array for each, but does not realize them. A test then either calls the transform functions
 * itself or calls plan, which realizes and fills the arrays and keeps the transform's output
 * arrays in result, from which snapshot can copy blocks.
 */
#pragma once

// A hand-built decompressor/compressor pair holding random coefficients, for driving the
// transform engine without reading or writing files.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/decode/decompressor.h"
#include "codec/encode/compressor.h"
#include "transform/transform.h"

namespace plorvex::test {

struct Sampling {
  int h, v;
};

class TransformFixture {
 public:
  TransformFixture(uint32_t width, uint32_t height, std::vector<Sampling> sampling) {
    init_error_manager(&decoder_errors);
    init_error_manager(&encoder_errors);
    d.error_manager = &decoder_errors;
    d.is_decoder = true;
    init_memory_manager(d);
    c.error_manager = &encoder_errors;
    init_memory_manager(c);
    c.state = GlobalState::encoder_start;
    d.state = GlobalState::decoder_ready;
    d.width = width;
    d.height = height;
    d.component_count = static_cast<int>(sampling.size());
    d.color_space = sampling.size() == 3   ? ColorSpace::ycbcr
                    : sampling.size() == 1 ? ColorSpace::grayscale
                                           : ColorSpace::unknown;
    d.components = pool_array<ComponentInfo>(d, pool_image, sampling.size());
    d.layout.max_h_sampling = d.layout.max_v_sampling = 1;
    for (const Sampling& s : sampling) {
      d.layout.max_h_sampling = std::max(d.layout.max_h_sampling, s.h);
      d.layout.max_v_sampling = std::max(d.layout.max_v_sampling, s.v);
    }
    for (int ci = 0; ci < d.component_count; ++ci) {
      ComponentInfo& comp = d.components[ci];
      comp.index = ci;
      comp.h_sampling = sampling[ci].h;
      comp.v_sampling = sampling[ci].v;
      comp.blocks_across = blocks(width, comp.h_sampling, d.layout.max_h_sampling);
      comp.blocks_down = blocks(height, comp.v_sampling, d.layout.max_v_sampling);
      // At width 100 with factors 2, 1 and 1, the first component is 13 blocks across and the
      // others 7. The first array is widened to 14, a multiple of its factor, so that the last
      // iMCU is whole.
      const uint32_t across = round_up(comp.blocks_across, comp.h_sampling);
      const uint32_t down = round_up(comp.blocks_down, comp.v_sampling);
      source.push_back(d.memory_manager->request_virt_block_array(d, pool_image, true, across, down,
                                                                  static_cast<uint32_t>(comp.v_sampling)));
    }
  }

  ~TransformFixture() {
    destroy_codec(c);
    destroy_codec(d);
  }

  // Plans the transform, realizes every array, fills the source with random coefficients and
  // sets up the compressor's frame as a compression job would.
  void plan(TransformInfo& info, unsigned seed = 1) {
    // Comes before realize_virt_arrays, so that arrays requested here are realized along with the
    // sources. A failed assertion returns from plan alone: result stays null and the calling test
    // runs on.
    ASSERT_TRUE(request_transform_workspace(d, info));
    d.memory_manager->realize_virt_arrays(d);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-200, 200);
    for (int ci = 0; ci < d.component_count; ++ci) {
      VirtualBlockArray* array = source[ci];
      // Goes in strips of max_access rows; the min shortens the last strip if the rows do not
      // divide evenly.
      for (uint32_t y = 0; y < array->rows_in_array; y += array->max_access) {
        const uint32_t n = std::min(array->max_access, array->rows_in_array - y);
        CoefBlockArray rows = d.memory_manager->access_virt_block_array(d, array, y, n, true);
        for (uint32_t k = 0; k < n; ++k) {
          for (uint32_t x = 0; x < array->units_per_row; ++x) {
            for (int i = 0; i < 64; ++i) rows[k][x][i] = static_cast<int16_t>(value(random));
          }
        }
      }
    }

    c.component_count = info.component_count;
    c.components = pool_array<ComponentInfo>(c, pool_permanent, max_components);
    for (int ci = 0; ci < c.component_count; ++ci) {
      c.components[ci].h_sampling = d.components[ci].h_sampling;
      c.components[ci].v_sampling = d.components[ci].v_sampling;
    }
    c.color_space = d.color_space;
    result = adjust_transform_parameters(d, c, source.data(), info);
    // Worked out after adjust_transform_parameters, so that the frame follows the sampling factors
    // and size which that call leaves in c.
    c.layout.max_h_sampling = c.layout.max_v_sampling = 1;
    for (int ci = 0; ci < c.component_count; ++ci) {
      c.layout.max_h_sampling = std::max(c.layout.max_h_sampling, c.components[ci].h_sampling);
      c.layout.max_v_sampling = std::max(c.layout.max_v_sampling, c.components[ci].v_sampling);
    }
    for (int ci = 0; ci < c.component_count; ++ci) {
      ComponentInfo& comp = c.components[ci];
      comp.blocks_across = blocks(c.width, comp.h_sampling, c.layout.max_h_sampling);
      comp.blocks_down = blocks(c.height, comp.v_sampling, c.layout.max_v_sampling);
    }
  }

  // Every block of one component of an array, row by row (rows x units).
  std::vector<CoefBlock> snapshot(VirtualBlockArray* array, uint32_t rows, uint32_t units) {
    std::vector<CoefBlock> blocks;
    for (uint32_t y = 0; y < rows; ++y) {
      CoefBlockArray row = d.memory_manager->access_virt_block_array(d, array, y, 1, false);
      for (uint32_t x = 0; x < units; ++x) blocks.push_back(row[0][x]);
    }
    return blocks;
  }

  // Rounds up twice, to samples and then to blocks of 8: size 100 with factor 1 of 2 gives 101 / 2
  // = 50 samples, then 57 / 8 = 7 blocks. The product is 64-bit because size times sampling can
  // pass 32 bits.
  static uint32_t blocks(uint32_t size, int sampling, int max_sampling) {
    const uint64_t samples = (uint64_t{size} * sampling + max_sampling - 1) / max_sampling;
    return static_cast<uint32_t>((samples + 7) / 8);
  }
  static uint32_t round_up(uint32_t n, int m) { return (n + m - 1) / m * m; }

  // The codecs hold pointers to these two members, so a copied fixture would still point into the
  // one it was copied from.
  ErrorManager decoder_errors;
  ErrorManager encoder_errors;
  Decompressor d;
  Compressor c;
  std::vector<VirtualBlockArray*> source;
  VirtualBlockArray** result = nullptr;
};

}  // namespace plorvex::test
