// Compression parameters: the standard and tuned defaults, colour spaces with their component
// tables, and the T.81 Annex K tables as defaults.

#include "codec/encode/compression_params.h"

#include <cstring>

#include "codec/common/standard_tables.h"

namespace plorvex {

namespace {

// Identifier, sampling factors and table number (quantization = DC = AC) of one component.
struct ComponentDefault {
  int32_t id;
  int32_t h_sampling;
  int32_t v_sampling;
  int32_t table_no;
};

// Needs c.components to have room for count entries, which set_defaults provides. Entries past
// count and fields not assigned here keep what they held.
void set_components(Compressor& c, const ComponentDefault* defaults, int count) {
  c.component_count = count;
  for (int i = 0; i < count; ++i) {
    ComponentInfo& comp = c.components[i];
    comp.id = defaults[i].id;
    comp.index = i;
    comp.h_sampling = defaults[i].h_sampling;
    comp.v_sampling = defaults[i].v_sampling;
    comp.quant_table_no = defaults[i].table_no;
    comp.dc_table_no = defaults[i].table_no;
    comp.ac_table_no = defaults[i].table_no;
  }
}

void install_standard(Compressor& c, HuffTable** slot, const StandardHuffTable& table) {
  install_huff_table(c, slot, table.counts, table.symbols);
}

}  // namespace

// tuned_defaults and the input colour space must be set before this call, since both are read
// here. Settings assigned below replace earlier ones.
void set_defaults(Compressor& c) {
  check_state(c, {GlobalState::encoder_start});
  if (c.components == nullptr) {
    c.components = pool_array<ComponentInfo>(c, pool_permanent, max_components);
  }
  c.precision = 8;
  // At 50 percent each entry is halved with rounding: 11 becomes (550 + 50) / 100 = 6, and 16
  // becomes 850 / 100 = 8.
  set_scaled_quant_table(c, 0, luminance_quant_table, 50);
  set_scaled_quant_table(c, 1, chrominance_quant_table, 50);
  install_standard_huff_tables(c);
  // The T.81 default conditioning, L = 0, U = 1 and Kx = 5, filled in even though arithmetic
  // coding is switched off below.
  for (int i = 0; i < 16; ++i) {
    c.conditioning.dc_lower[i] = 0;
    c.conditioning.dc_upper[i] = 1;
    c.conditioning.ac_split[i] = 5;
  }
  // Set before simple_progression, which reads it to choose between the search's candidate script
  // and the fixed one.
  c.params.scan_optimization = true;
  // The script follows the component count and colour space held before this call; the tool
  // rebuilds it once the frame is known.
  if (c.params.tuned_defaults) {
    simple_progression(c);
  } else {
    c.scan_script = nullptr;
    c.scan_count = 0;
  }
  c.params.arithmetic_coding = false;
  c.params.optimize_huffman = c.params.tuned_defaults;
  c.params.restart_mcus = 0;
  c.params.restart_rows = 0;
  c.jfif.major = 1;
  c.jfif.minor = 1;
  c.jfif.units = 0;
  c.jfif.x_density = 1;
  c.jfif.y_density = 1;
  choose_default_colorspace(c);
}

void choose_default_colorspace(Compressor& c) {
  check_state(c, {GlobalState::encoder_start});
  const ColorSpace input = c.input_color_space;
  switch (input) {
    case ColorSpace::grayscale:
      set_colorspace(c, ColorSpace::grayscale);
      return;
    case ColorSpace::cmyk:
      set_colorspace(c, ColorSpace::cmyk);
      return;
    case ColorSpace::ycck:
      set_colorspace(c, ColorSpace::ycck);
      return;
    case ColorSpace::unknown:
      set_colorspace(c, ColorSpace::unknown);
      return;
    default:
      // RGB, YCbCr and the extended RGB-like input spaces (6..15) all go to YCbCr.
      if (static_cast<int32_t>(input) < 0 || static_cast<int32_t>(input) > 15)
        fatal(c, msg_bad_in_colorspace);
      set_colorspace(c, ColorSpace::ycbcr);
      return;
  }
}

// Rewrites the sampling factors and table numbers of every component in use, so custom values must
// be set after this call.
void set_colorspace(Compressor& c, ColorSpace space) {
  check_state(c, {GlobalState::encoder_start});
  static constexpr ComponentDefault grayscale_components[1] = {{0x01, 1, 1, 0}};
  static constexpr ComponentDefault rgb_components[3] = {{0x52, 1, 1, 0}, {0x47, 1, 1, 0}, {0x42, 1, 1, 0}};
  // Luma at 2x2 against chroma at 1x1 halves chroma in both directions, so an interleaved MCU
  // holds 4 + 1 + 1 = 6 blocks.
  static constexpr ComponentDefault ycbcr_components[3] = {{0x01, 2, 2, 0}, {0x02, 1, 1, 1}, {0x03, 1, 1, 1}};
  static constexpr ComponentDefault cmyk_components[4] = {
      {0x43, 1, 1, 0}, {0x4D, 1, 1, 0}, {0x59, 1, 1, 0}, {0x4B, 1, 1, 0}};
  // The fourth component has the first one's sampling and tables, giving 4 + 1 + 1 + 4 = 10
  // blocks, the most T.81 allows in an interleaved MCU.
  static constexpr ComponentDefault ycck_components[4] = {
      {0x01, 2, 2, 0}, {0x02, 1, 1, 1}, {0x03, 1, 1, 1}, {0x04, 2, 2, 0}};

  c.color_space = space;
  // Cleared first so that no flag remains from an earlier colour space; an unknown space leaves
  // both off.
  c.emit_jfif = false;
  c.emit_adobe = false;
  switch (space) {
    case ColorSpace::unknown: {
      const int32_t count = c.input_component_count;
      // Checked before the loop below, because plain has room for max_components entries only.
      if (count < 1 || count > max_components) fatal(c, msg_component_count, {count, max_components});
      ComponentDefault plain[max_components];
      for (int i = 0; i < count; ++i) plain[i] = {i, 1, 1, 0};
      set_components(c, plain, count);
      break;
    }
    case ColorSpace::grayscale:
      c.emit_jfif = true;
      set_components(c, grayscale_components, 1);
      break;
    case ColorSpace::rgb:
      c.emit_adobe = true;
      set_components(c, rgb_components, 3);
      break;
    case ColorSpace::ycbcr:
      c.emit_jfif = true;
      set_components(c, ycbcr_components, 3);
      break;
    case ColorSpace::cmyk:
      c.emit_adobe = true;
      set_components(c, cmyk_components, 4);
      break;
    case ColorSpace::ycck:
      c.emit_adobe = true;
      set_components(c, ycck_components, 4);
      break;
    default:
      fatal(c, msg_bad_jpeg_colorspace);
  }
}

// slot must be 0 to 3. A table already in the slot is rewritten in place, so pointers to it see
// the new values.
void set_scaled_quant_table(Compressor& c, int slot, const uint16_t basic[64], int percentage) {
  check_state(c, {GlobalState::encoder_start});
  QuantTable*& table = c.quant_tables[slot];
  if (table == nullptr) table = pool_new<QuantTable>(c, pool_permanent);
  for (int i = 0; i < 64; ++i) {
    long value = (static_cast<long>(basic[i]) * percentage + 50) / 100;
    // A quantization step of zero is invalid, and 255 is the largest 8-bit entry. A basic value of
    // 1 at 10 percent gives 60 / 100 = 0 and is raised to 1.
    if (value <= 0) value = 1;
    if (value > 255) value = 255;
    table->values[i] = static_cast<uint16_t>(value);
  }
  // The values may have changed, so the table counts as not yet written to the file.
  table->sent = false;
}

void install_standard_huff_tables(Compressor& c) {
  check_state(c, {GlobalState::encoder_start});
  install_standard(c, &c.dc_huff_tables[0], luminance_dc_table);
  install_standard(c, &c.ac_huff_tables[0], luminance_ac_table);
  install_standard(c, &c.dc_huff_tables[1], chrominance_dc_table);
  install_standard(c, &c.ac_huff_tables[1], chrominance_ac_table);
}

void install_huff_table(Compressor& c, HuffTable** slot, const uint8_t counts[17], const uint8_t* symbols) {
  check_state(c, {GlobalState::encoder_start});
  // An occupied slot keeps its table, so calling set_defaults again leaves Huffman tables alone
  // while it resets the quantization tables.
  if (*slot != nullptr) return;
  int total = 0;
  for (int length = 1; length <= 16; ++length) total += counts[length];
  // Checked before the copies, since total decides how many symbols are read and how much of the
  // array is cleared.
  if (total < 1 || total > 256) fatal(c, msg_bad_huff_table);
  HuffTable* table = pool_new<HuffTable>(c, pool_permanent);
  std::memcpy(table->counts, counts, sizeof(table->counts));
  std::memcpy(table->symbols, symbols, static_cast<size_t>(total));
  std::memset(table->symbols + total, 0, sizeof(table->symbols) - static_cast<size_t>(total));
  table->sent = false;
  *slot = table;
}

}  // namespace plorvex
