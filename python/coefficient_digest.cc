/*
 * Serialises the quantized contents of a JPEG, with no pixels computed, into a flat byte string.
 * coefficient_digest reads the header and the coefficients, appends the frame's size and component
 * count, then has append_component add each component's parameters, 64 quantizer values and block
 * rows. Numbers go in as they lie in memory, so digests are comparable only between builds with
 * the same byte order and type sizes.
 */
#include "coefficient_digest.h"

#include "codec/common/error_manager.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "plorvex/rewrite.h"

namespace plorvex::python {

namespace {

// Formats messages, as the codec expects, but prints nothing: the caller gets the error.
class SilentErrorManager : public ErrorManager {
 public:
  void output_message(CodecCommon& codec) override {
    char text[message_buffer_size];
    format_message(codec, text);
  }
};

template <typename Number>
void append(std::string& digest, Number number) {
  digest.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void append_component(Decompressor& d, VirtualBlockArray* array, const ComponentInfo& info,
                      std::string& digest) {
  append(digest, info.id);
  append(digest, info.h_sampling);
  append(digest, info.v_sampling);
  append(digest, info.quant_table_no);
  const QuantTable* table =
      info.quant_table != nullptr ? info.quant_table : d.quant_tables[info.quant_table_no];
  // A component without a table contributes 64 zeros, so the layout keeps its length.
  for (int k = 0; k < 64; ++k) append(digest, table != nullptr ? table->values[k] : uint16_t{0});
  append(digest, info.blocks_across);
  append(digest, info.blocks_down);
  for (uint32_t row = 0; row < info.blocks_down; ++row) {
    // Rows are requested one at a time and copied at once; no pointer is kept across requests.
    CoefBlockArray rows = d.memory_manager->access_virt_block_array(d, array, row, 1, false);
    digest.append(reinterpret_cast<const char*>(rows[0]), size_t{info.blocks_across} * sizeof rows[0][0]);
  }
}

}  // namespace

std::string coefficient_digest(const uint8_t* data, size_t size) {
  SilentErrorManager errors;
  init_error_manager(&errors);
  Decompressor d;
  d.error_manager = &errors;
  std::string digest;
  try {
    create_decompressor(d);
    use_memory_source(d, data, size);
    read_header(d);
    VirtualBlockArray** arrays = read_coefficients(d);
    append(digest, d.width);
    append(digest, d.height);
    append(digest, d.component_count);
    for (int c = 0; c < d.component_count; ++c) append_component(d, arrays[c], d.components[c], digest);
    // The arrays are reached through d.memory_manager, so all digesting comes before the
    // decompressor is finished and destroyed.
    finish_decompress(d);
    destroy_codec(d);
  } catch (const CodecError& error) {
    // error_exit has already released the decompressor.
    throw RewriteError(error.code(), error.what());
  }
  return digest;
}

}  // namespace plorvex::python
