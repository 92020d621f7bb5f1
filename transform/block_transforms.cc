// Moving and sign-flipping quantized DCT blocks so that the decoded result is mirrored,
// rotated, transposed or cropped. Inside the area of whole iMCUs every block is mirrored; the
// partial iMCUs at the right and bottom edges of the source are carried over unmirrored.

#include <cstdint>
#include <cstring>

#include "codec/decode/decompressor.h"
#include "transform/transform.h"

namespace plorvex {

namespace {

// Coefficient (r, c) has vertical frequency r and horizontal frequency c, at index 8r + c.
// Mirroring negates the odd horizontal (h), odd vertical (v) or odd-sum (hv) frequencies.
enum class Mirror { none, h, v, hv };

bool negated(Mirror m, int r, int c) {
  switch (m) {
    case Mirror::h:
      return (c & 1) != 0;
    case Mirror::v:
      return (r & 1) != 0;
    case Mirror::hv:
      return ((r + c) & 1) != 0;
    default:
      return false;
  }
}

void copy_block(const CoefBlock& s, CoefBlock& d, Mirror m) {
  if (m == Mirror::none) {
    std::memcpy(&d, &s, sizeof(CoefBlock));
    return;
  }
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int16_t value = s[r * 8 + c];
      d[r * 8 + c] = negated(m, r, c) ? static_cast<int16_t>(-value) : value;
    }
  }
}

// d(r, c) = s(c, r), negated where the mirror says so for (r, c) of the destination.
void transpose_block(const CoefBlock& s, CoefBlock& d, Mirror m) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int16_t value = s[c * 8 + r];
      d[r * 8 + c] = negated(m, r, c) ? static_cast<int16_t>(-value) : value;
    }
  }
}

bool is_zero_block(const CoefBlock& b) {
  uint64_t words[sizeof(CoefBlock) / sizeof(uint64_t)];
  std::memcpy(words, &b, sizeof words);
  uint64_t any = 0;
  for (const uint64_t w : words) any |= w;
  return any == 0;
}

// The destination arrays come zero-filled and each of their rows is written once, on its
// first access: an all-zero source block need not be copied there. A huge image that is
// mostly empty then leaves most of the destination's memory untouched.
bool fresh_rows(const VirtualBlockArray* array, uint32_t start) { return array->first_undef_row <= start; }

// Per destination component: crop offsets in blocks and the mirror extents W and H.
struct Geometry {
  uint32_t h, v;    // sampling of the destination component
  uint32_t xb, yb;  // crop offsets in blocks
  uint32_t W, H;    // blocks of whole iMCUs across and down
  uint32_t blocks_across, blocks_down;
};

Geometry geometry_of(const Decompressor& d, const Compressor& c, const TransformInfo& info, int ci,
                     bool transposed) {
  const ComponentInfo& comp = c.components[ci];
  Geometry g{};
  g.h = static_cast<uint32_t>(comp.h_sampling);
  g.v = static_cast<uint32_t>(comp.v_sampling);
  g.xb = info.x_crop_imcus * g.h;
  g.yb = info.y_crop_imcus * g.v;
  const auto mcu_w = static_cast<uint32_t>(c.layout.max_h_sampling * block_size);
  const auto mcu_h = static_cast<uint32_t>(c.layout.max_v_sampling * block_size);
  if (transposed) {
    g.W = d.height / mcu_w * g.h;
    g.H = d.width / mcu_h * g.v;
  } else {
    g.W = d.width / mcu_w * g.h;
    g.H = d.height / mcu_h * g.v;
  }
  g.blocks_across = comp.blocks_across;
  g.blocks_down = comp.blocks_down;
  return g;
}

CoefBlockArray access(Decompressor& d, VirtualBlockArray* array, uint32_t start, uint32_t rows,
                      bool writable) {
  return d.memory_manager->access_virt_block_array(d, array, start, rows, writable);
}

// Routines that keep the orientation: crop, horizontal and vertical flip, rotation by 180.
void move_blocks(Decompressor& d, Compressor& c, VirtualBlockArray** source, const TransformInfo& info,
                 bool flip_across, bool flip_down) {
  for (int ci = 0; ci < c.component_count; ++ci) {
    const Geometry g = geometry_of(d, c, info, ci, false);
    for (uint32_t y0 = 0; y0 < g.blocks_down; y0 += g.v) {
      const bool fresh = fresh_rows(info.workspace_arrays[ci], y0);
      CoefBlockArray dst = access(d, info.workspace_arrays[ci], y0, g.v, true);
      const bool down = flip_down && y0 + g.yb < g.H;
      CoefBlockArray src = down ? access(d, source[ci], g.H - g.v - g.yb - y0, g.v, false)
                                : access(d, source[ci], y0 + g.yb, g.v, false);
      for (uint32_t k = 0; k < g.v; ++k) {
        CoefBlockRow out = dst[k];
        const CoefBlock* in = down ? src[g.v - 1 - k] : src[k];
        for (uint32_t x0 = 0; x0 < g.blocks_across; x0 += g.h) {
          const bool across = flip_across && x0 + g.xb < g.W;
          const Mirror m = across && down ? Mirror::hv : across ? Mirror::h : down ? Mirror::v : Mirror::none;
          for (uint32_t x = x0; x < x0 + g.h && x < g.blocks_across; ++x) {
            const CoefBlock& block = across ? in[g.W - 1 - g.xb - x] : in[x + g.xb];
            if (!fresh || !is_zero_block(block)) copy_block(block, out[x], m);
          }
        }
      }
    }
  }
}

// Routines that exchange rows and columns: a destination column group of h blocks comes from
// h source rows.
void transpose_blocks_generic(Decompressor& d, Compressor& c, VirtualBlockArray** source,
                              const TransformInfo& info, bool flip_across, bool flip_down) {
  for (int ci = 0; ci < c.component_count; ++ci) {
    const Geometry g = geometry_of(d, c, info, ci, true);
    for (uint32_t y0 = 0; y0 < g.blocks_down; y0 += g.v) {
      const bool fresh = fresh_rows(info.workspace_arrays[ci], y0);
      CoefBlockArray dst = access(d, info.workspace_arrays[ci], y0, g.v, true);
      const bool down = flip_down && y0 + g.yb < g.H;
      for (uint32_t x0 = 0; x0 < g.blocks_across; x0 += g.h) {
        const bool across = flip_across && x0 + g.xb < g.W;
        CoefBlockArray src = across ? access(d, source[ci], g.W - g.h - g.xb - x0, g.h, false)
                                    : access(d, source[ci], x0 + g.xb, g.h, false);
        const Mirror m = across && down ? Mirror::hv : across ? Mirror::h : down ? Mirror::v : Mirror::none;
        for (uint32_t k = 0; k < g.v && y0 + k < g.blocks_down; ++k) {
          const uint32_t y = y0 + k;
          const uint32_t column = down ? g.H - 1 - g.yb - y : y + g.yb;
          for (uint32_t j = 0; j < g.h && x0 + j < g.blocks_across; ++j) {
            const CoefBlockRow in = across ? src[g.h - 1 - j] : src[j];
            if (!fresh || !is_zero_block(in[column])) transpose_block(in[column], dst[k][x0 + j], m);
          }
        }
      }
    }
  }
}

void flip_horizontal_in_place(Decompressor& d, Compressor& c, VirtualBlockArray** source,
                              const TransformInfo& info) {
  for (int ci = 0; ci < c.component_count; ++ci) {
    const Geometry g = geometry_of(d, c, info, ci, false);
    for (uint32_t y0 = 0; y0 < g.blocks_down; y0 += g.v) {
      CoefBlockArray rows = access(d, source[ci], y0, g.v, true);
      for (uint32_t k = 0; k < g.v && y0 + k < g.blocks_down; ++k) {
        CoefBlockRow row = rows[k];
        for (uint32_t x = 0; 2 * x < g.W; ++x) {
          const uint32_t mirror = g.W - 1 - x;
          CoefBlock left = row[x];
          copy_block(row[mirror], row[x], Mirror::h);
          copy_block(left, row[mirror], Mirror::h);
        }
        if (g.xb != 0) {
          for (uint32_t x = 0; x < g.blocks_across; ++x) row[x] = row[x + g.xb];
        }
      }
    }
  }
}

}  // namespace

void execute_transform(Decompressor& d, Compressor& c, VirtualBlockArray** source_arrays,
                       TransformInfo& info) {
  if (info.transform == TransformCode::none && info.x_crop_imcus == 0 && info.y_crop_imcus == 0) return;
  // Without a vertical crop the horizontal flip needs no second array.
  if (info.transform == TransformCode::flip_horizontal && info.y_crop_imcus == 0) {
    flip_horizontal_in_place(d, c, source_arrays, info);
    return;
  }
  const TransformTraits traits = transform_traits(info.transform);
  if (traits.transposes) {
    transpose_blocks_generic(d, c, source_arrays, info, traits.mirrors_across, traits.mirrors_down);
  } else {
    move_blocks(d, c, source_arrays, info, traits.mirrors_across, traits.mirrors_down);
  }
}

}  // namespace plorvex
