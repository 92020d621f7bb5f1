/*
 * Decodes a JPEG held in memory as far as its coefficients and compares two such results. The read
 * takes one decompressor through creation, memory source, header, coefficient arrays and finish,
 * in that order, and copies each component out while the decompressor still holds the arrays. A
 * fatal codec message arrives as an exception and becomes an error code and text. The comparison
 * narrows from frame size to component layout, quantizers and blocks and returns at the first
 * mismatch, so the later steps can index both images by the sizes already found equal.
 */
#include "support/coefficient_reader.h"

#include <sstream>

#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"

namespace plorvex::test {

namespace {

// The arrays belong to the decompressor's memory manager, so this has to run before
// finish_decompress and destroy_codec; out receives copies that stay valid afterwards.
void copy_component(Decompressor& d, VirtualBlockArray* array, const ComponentInfo& info,
                    ComponentCoefficients& out) {
  out.id = info.id;
  out.h_sampling = info.h_sampling;
  out.v_sampling = info.v_sampling;
  out.quant_table_no = info.quant_table_no;
  const QuantTable* table = info.quant_table;
  // The component's own table wins; the numbered slot is only a fallback, and the range check
  // keeps a bad number from indexing outside slots 0 to 3. With neither, quant_values keeps its
  // zeros.
  if (table == nullptr && info.quant_table_no >= 0 && info.quant_table_no < 4) {
    table = d.quant_tables[info.quant_table_no];
  }
  if (table != nullptr) {
    for (int k = 0; k < 64; ++k) out.quant_values[k] = table->values[k];
  }
  out.blocks_across = info.blocks_across;
  out.blocks_down = info.blocks_down;
  out.blocks.reserve(size_t{info.blocks_across} * info.blocks_down);
  // Rows are fetched one at a time, so rows[0] is the requested one. Appending them left to right,
  // top to bottom gives the order that same_coefficients undoes: with 10 blocks across, block 23
  // is row 2, column 3.
  for (uint32_t row = 0; row < info.blocks_down; ++row) {
    CoefBlockArray rows = d.memory_manager->access_virt_block_array(d, array, row, 1, false);
    for (uint32_t column = 0; column < info.blocks_across; ++column) {
      std::array<int16_t, 64> block;
      for (int k = 0; k < 64; ++k) block[k] = rows[0][column][k];
      out.blocks.push_back(block);
    }
  }
}

}  // namespace

ReadResult read_coefficient_image(const std::vector<uint8_t>& bytes) {
  ReadResult result;
  ErrorManager errors;
  init_error_manager(&errors);
  Decompressor d;
  d.error_manager = &errors;
  try {
    create_decompressor(d);
    use_memory_source(d, bytes.data(), bytes.size());
    read_header(d);
    VirtualBlockArray** arrays = read_coefficients(d);
    CoefficientImage& image = result.image;
    image.width = d.width;
    image.height = d.height;
    image.color_space = static_cast<int>(d.color_space);
    image.progressive = d.progressive;
    image.arithmetic = d.arithmetic;
    image.restart_interval = d.restart_interval;
    image.components.resize(d.component_count);
    for (int c = 0; c < d.component_count; ++c) {
      copy_component(d, arrays[c], d.components[c], image.components[c]);
    }
    finish_decompress(d);
    // Read after finish_decompress, so warnings raised while finishing count too.
    image.warnings = errors.num_warnings;
    destroy_codec(d);
    // Set last: a throw anywhere above leaves ok false, though image may already be partly filled.
    result.ok = true;
  } catch (const CodecError& error) {
    // error_exit has already released the decompressor.
    result.error_code = error.code();
    result.error_text = error.what();
  }
  return result;
}

namespace {

// Every value brings its own leading space, which is why the "expected" label in the failure
// message has none.
std::string block_text(const std::array<int16_t, 64>& block) {
  std::ostringstream text;
  for (int k = 0; k < 64; ++k) text << (k % 8 == 0 ? (k == 0 ? "" : " /") : "") << ' ' << block[k];
  return text.str();
}

}  // namespace

::testing::AssertionResult same_coefficients(const CoefficientImage& expected,
                                             const CoefficientImage& actual) {
  // Progressive, arithmetic, restart interval, colour space and warnings are left out, so a
  // rewrite into another coding mode can still compare equal.
  if (expected.width != actual.width || expected.height != actual.height) {
    return ::testing::AssertionFailure() << "frame size " << actual.width << "x" << actual.height
                                         << ", expected " << expected.width << "x" << expected.height;
  }
  if (expected.components.size() != actual.components.size()) {
    return ::testing::AssertionFailure()
           << actual.components.size() << " components, expected " << expected.components.size();
  }
  for (size_t c = 0; c < expected.components.size(); ++c) {
    const ComponentCoefficients& e = expected.components[c];
    const ComponentCoefficients& a = actual.components[c];
    // The quantizer values, not the table's number: components whose tables hold the same
    // values may take one of them.
    if (e.id != a.id || e.h_sampling != a.h_sampling || e.v_sampling != a.v_sampling) {
      return ::testing::AssertionFailure()
             << "component " << c << ": id " << a.id << " sampling " << a.h_sampling << "x" << a.v_sampling
             << ", expected id " << e.id << " sampling " << e.h_sampling << "x" << e.v_sampling;
    }
    for (int k = 0; k < 64; ++k) {
      if (e.quant_values[k] != a.quant_values[k]) {
        return ::testing::AssertionFailure() << "component " << c << ": quantizer " << k << " is "
                                             << a.quant_values[k] << ", expected " << e.quant_values[k];
      }
    }
    if (e.blocks_across != a.blocks_across || e.blocks_down != a.blocks_down ||
        e.blocks.size() != a.blocks.size()) {
      return ::testing::AssertionFailure()
             << "component " << c << ": " << a.blocks_across << "x" << a.blocks_down << " blocks, expected "
             << e.blocks_across << "x" << e.blocks_down;
    }
    for (size_t b = 0; b < e.blocks.size(); ++b) {
      if (e.blocks[b] != a.blocks[b]) {
        return ::testing::AssertionFailure()
               << "component " << c << ", block row " << b / e.blocks_across << " column "
               << b % e.blocks_across << " differs:\n  actual  " << block_text(a.blocks[b]) << "\n  expected"
               << block_text(e.blocks[b]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace plorvex::test
