#pragma once

// Records shared by the decompressor and the compressor: component descriptions, tables,
// arithmetic conditioning, the JFIF header fields, scan-script entries, kept markers, coefficient blocks, the
// zigzag table and the limits.

#include <cstdint>

namespace plorvex {

inline constexpr int max_components = 10;         // components per frame
inline constexpr int max_scan_components = 4;     // components per scan
inline constexpr int max_blocks_per_mcu = 10;     // blocks in one interleaved MCU
inline constexpr uint32_t max_dimension = 65500;  // largest width or height in samples
inline constexpr int block_size = 8;              // DCT block edge; samples are 8 bits
inline constexpr int coefficients_per_block = 64;

// Colour space of JPEG data.
enum class ColorSpace : int32_t {
  unknown = 0,
  grayscale = 1,
  rgb = 2,
  ycbcr = 3,
  cmyk = 4,
  ycck = 5,
};

struct QuantTable;

// One colour component of a frame.
struct ComponentInfo {
  int32_t id;                  // Ci as written in SOF and SOS (0..255)
  int32_t index;               // position in the frame's component list
  int32_t h_sampling;          // Hi (1..4)
  int32_t v_sampling;          // Vi (1..4)
  int32_t quant_table_no;      // Tqi (0..3)
  int32_t dc_table_no;         // Tdj of the current scan
  int32_t ac_table_no;         // Taj of the current scan
  uint32_t blocks_across;      // ceil(width * Hi / (Hmax * 8))
  uint32_t blocks_down;        // ceil(height * Vi / (Vmax * 8))
  int32_t block_size;          // always 8
  uint32_t sampled_width;      // ceil(width * Hi / Hmax)
  uint32_t sampled_height;     // ceil(height * Vi / Vmax)
  int32_t mcu_blocks_across;   // blocks across one MCU of the current scan
  int32_t mcu_blocks_down;     // blocks down one MCU of the current scan
  int32_t mcu_block_count;     // mcu_blocks_across * mcu_blocks_down
  int32_t edge_blocks_across;  // block columns of the last MCU column inside the component
  int32_t edge_blocks_down;    // block rows of the last MCU row inside the component
  QuantTable* quant_table;     // private copy latched at the component's first scan
};

// 64 quantizer values in natural order.
struct QuantTable {
  uint16_t values[64];
  bool sent;  // already written into the current output
};

struct HuffTable {
  uint8_t counts[17];    // counts[k]: number of codes of length k (1..16); counts[0] is 0
  uint8_t symbols[256];  // symbols in order of increasing code length
  bool sent;             // already written into the current output
};

// Conditioning of the arithmetic coder's statistics for each table slot (the DAC values, T.81
// B.2.4.3): the DC classification bounds L and U, and the AC split point Kx.
struct ArithmeticConditioning {
  uint8_t dc_lower[16] = {};
  uint8_t dc_upper[16] = {};
  uint8_t ac_split[16] = {};
};

// The fields of a JFIF APP0 segment after its identifier: version and pixel density.
struct JfifHeader {
  uint8_t major = 0;
  uint8_t minor = 0;
  uint8_t units = 0;
  uint16_t x_density = 0;
  uint16_t y_density = 0;
};

// One entry of a scan script.
struct ScanInfo {
  int32_t component_count;       // 1..4
  int32_t component_indexes[4];  // positions in the frame's component list, in scan order
  int32_t Ss, Se, Ah, Al;
};

// A COM or APPn segment kept by the marker reader; header and data are one image-pool
// allocation.
struct SavedMarker {
  SavedMarker* next;
  uint8_t code;              // second marker byte: 0xE1 for APP1, 0xFE for COM
  uint32_t original_length;  // payload length in the file
  uint32_t data_length;      // payload bytes kept (never more than original_length)
  uint8_t* data;
};

// 64 quantized DCT coefficients in natural order: index 8 * v + u, v vertical frequency.
struct CoefBlock {
  int16_t coef[64];
  int16_t& operator[](int i) { return coef[i]; }
  const int16_t& operator[](int i) const { return coef[i]; }
};
static_assert(sizeof(CoefBlock) == 128);

using CoefBlockRow = CoefBlock*;
using CoefBlockArray = CoefBlockRow*;

// Zigzag position -> natural index (T.81 Figure A.6). Entries 64..79 are 63 so that a
// corrupt run length that moves past position 63 (by at most 15) still lands inside the block.
inline constexpr int32_t natural_order[80] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
                                              63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

}  // namespace plorvex
