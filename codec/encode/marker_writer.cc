// The marker segments of the output file (T.81 B.2 and B.3, marker codes of Table B.1), with
// all quantization tables of a frame in one DQT and all Huffman tables of a scan in one DHT.

#include "codec/encode/marker_writer.h"

#include "codec/common/markers.h"
#include "codec/encode/destination.h"

namespace plorvex {

namespace {

constexpr uint32_t max_marker_data = 65533;  // a length field counts itself
constexpr uint32_t max_sof_dimension = 65535;
constexpr uint32_t max_segment_length = 65535;
constexpr int ac_class = 16;  // added to a table number in the Tc/Th byte and the DAC Tb byte

void emit_byte(Compressor& c, int value) { c.destination->put_byte(c, static_cast<uint8_t>(value)); }

void emit_16(Compressor& c, uint32_t value) {
  emit_byte(c, static_cast<int>((value >> 8) & 0xFF));
  emit_byte(c, static_cast<int>(value & 0xFF));
}

void emit_marker(Compressor& c, int code) {
  emit_byte(c, marker_prefix);
  emit_byte(c, code);
}

bool needs_16_bits(const QuantTable& table) {
  for (uint16_t value : table.values) {
    if (value > 255) return true;
  }
  return false;
}

// The 64 values in zigzag order (T.81 Figure A.6), one or two bytes each.
void emit_quant_values(Compressor& c, const QuantTable& table, bool wide) {
  for (int i = 0; i < 64; ++i) {
    const uint16_t value = table.values[natural_order[i]];
    if (wide) {
      emit_16(c, value);
    } else {
      emit_byte(c, value);
    }
  }
}

// Number of symbols of a table: the sum of its 16 code-length counts.
int symbol_count(Compressor& c, const HuffTable& table) {
  int total = 0;
  for (int length = 1; length <= 16; ++length) total += table.counts[length];
  // symbols[] holds at most 256 entries; a larger sum would make us read past it.
  if (total > 256) fatal(c, msg_bad_huff_table);
  return total;
}

void emit_huff_table_body(Compressor& c, const HuffTable& table, int class_and_number, int symbols) {
  emit_byte(c, class_and_number);
  for (int length = 1; length <= 16; ++length) emit_byte(c, table.counts[length]);
  for (int i = 0; i < symbols; ++i) emit_byte(c, table.symbols[i]);
}

bool scan_uses_dc(const Compressor& c) { return c.Ss == 0 && c.Ah == 0; }
bool scan_uses_ac(const Compressor& c) { return c.Se != 0; }

void put_jfif(Compressor& c) {
  emit_marker(c, marker_app0);
  emit_16(c, 16);
  for (char letter : {'J', 'F', 'I', 'F', '\0'}) emit_byte(c, letter);
  emit_byte(c, c.jfif.major);
  emit_byte(c, c.jfif.minor);
  emit_byte(c, c.jfif.units);
  emit_16(c, c.jfif.x_density);
  emit_16(c, c.jfif.y_density);
  emit_byte(c, 0);  // no thumbnail
  emit_byte(c, 0);
}

void put_adobe(Compressor& c) {
  emit_marker(c, marker_app14);
  emit_16(c, 14);
  for (char letter : {'A', 'd', 'o', 'b', 'e'}) emit_byte(c, letter);
  emit_16(c, 100);  // version
  emit_16(c, 0);    // flags0
  emit_16(c, 0);    // flags1
  int transform = 0;
  if (c.color_space == ColorSpace::ycbcr) transform = 1;
  if (c.color_space == ColorSpace::ycck) transform = 2;
  emit_byte(c, transform);
}

// Writes table n unless it was already sent; returns whether it needs 16-bit precision.
bool put_dqt(Compressor& c, int n) {
  QuantTable* table = c.quant_tables[n];
  if (table == nullptr) fatal(c, msg_no_quant_table, {n});
  const bool wide = needs_16_bits(*table);
  if (!table->sent) {
    emit_marker(c, marker_dqt);
    emit_16(c, wide ? 131 : 67);
    emit_byte(c, (wide ? 0x10 : 0) + n);
    emit_quant_values(c, *table, wide);
    table->sent = true;
  }
  return wide;
}

// One DQT holding every table of the frame; declines (returns false) when a table is missing
// or was already sent.
bool put_combined_dqt(Compressor& c) {
  for (int i = 0; i < c.component_count; ++i) {
    const QuantTable* table = c.quant_tables[c.components[i].quant_table_no];
    if (table == nullptr || table->sent) return false;
  }
  bool counted[4] = {};
  uint32_t length = 2;
  for (int i = 0; i < c.component_count; ++i) {
    const int n = c.components[i].quant_table_no;
    if (counted[n]) continue;
    counted[n] = true;
    length += needs_16_bits(*c.quant_tables[n]) ? 129 : 65;
  }
  emit_marker(c, marker_dqt);
  emit_16(c, length);
  for (int i = 0; i < c.component_count; ++i) {
    const int n = c.components[i].quant_table_no;
    QuantTable& table = *c.quant_tables[n];
    if (table.sent) continue;  // shared with an earlier component
    const bool wide = needs_16_bits(table);
    emit_byte(c, (wide ? 0x10 : 0) + n);
    emit_quant_values(c, table, wide);
    table.sent = true;
  }
  return true;
}

void put_dht(Compressor& c, int n, bool is_ac) {
  const int class_and_number = n + (is_ac ? ac_class : 0);
  HuffTable* table = is_ac ? c.ac_huff_tables[n] : c.dc_huff_tables[n];
  if (table == nullptr) fatal(c, msg_no_huff_table, {class_and_number});
  if (table->sent) return;
  const int symbols = symbol_count(c, *table);
  emit_marker(c, marker_dht);
  emit_16(c, static_cast<uint32_t>(19 + symbols));
  emit_huff_table_body(c, *table, class_and_number, symbols);
  table->sent = true;
}

// One DHT with every table the scan still needs; declines (returns false) when they do not
// fit in one segment. Written even when nothing is collected (length 2).
bool put_combined_dht(Compressor& c) {
  struct Collected {
    HuffTable* table;
    int class_and_number;
  };
  Collected collected[2 * max_scan_components];
  int collected_count = 0;
  // Takes the table unless it is sent or already collected.
  auto collect = [&](HuffTable* table, int class_and_number) {
    if (table == nullptr) fatal(c, msg_no_huff_table, {class_and_number});
    if (table->sent) return;
    for (int i = 0; i < collected_count; ++i) {
      if (collected[i].table == table) return;
    }
    collected[collected_count++] = {table, class_and_number};
  };
  for (int i = 0; i < c.layout.scan_component_count; ++i) {
    const ComponentInfo& comp = *c.layout.scan_components[i];
    // Components may share a DC table and not their AC table, or the other way round.
    if (scan_uses_dc(c)) collect(c.dc_huff_tables[comp.dc_table_no], comp.dc_table_no);
    if (scan_uses_ac(c)) collect(c.ac_huff_tables[comp.ac_table_no], comp.ac_table_no + ac_class);
  }

  uint32_t length = 2;
  for (int i = 0; i < collected_count; ++i) {
    length += 17 + static_cast<uint32_t>(symbol_count(c, *collected[i].table));
  }
  if (length > max_segment_length) return false;
  // Every table the scan uses is defined already: the other modes write an empty segment,
  // -best none.
  if (collected_count == 0 && c.params.best_coding) return true;

  emit_marker(c, marker_dht);
  emit_16(c, length);
  for (int i = 0; i < collected_count; ++i) {
    HuffTable& table = *collected[i].table;
    emit_huff_table_body(c, table, collected[i].class_and_number, symbol_count(c, table));
    table.sent = true;
  }
  return true;
}

// Arithmetic conditioning (T.81 B.2.4.3) for the tables the scan uses.
void put_dac(Compressor& c) {
  bool dc_in_use[16] = {};
  bool ac_in_use[16] = {};
  int in_use = 0;
  for (int i = 0; i < c.layout.scan_component_count; ++i) {
    const ComponentInfo& comp = *c.layout.scan_components[i];
    if (scan_uses_dc(c) && !dc_in_use[comp.dc_table_no]) {
      dc_in_use[comp.dc_table_no] = true;
      ++in_use;
    }
    if (scan_uses_ac(c) && !ac_in_use[comp.ac_table_no]) {
      ac_in_use[comp.ac_table_no] = true;
      ++in_use;
    }
  }
  if (in_use == 0) return;
  emit_marker(c, marker_dac);
  emit_16(c, static_cast<uint32_t>(2 + 2 * in_use));
  for (int n = 0; n < 16; ++n) {
    if (dc_in_use[n]) {
      emit_byte(c, n);
      emit_byte(c, (c.conditioning.dc_upper[n] << 4) + c.conditioning.dc_lower[n]);
    }
    if (ac_in_use[n]) {
      emit_byte(c, n + ac_class);
      emit_byte(c, c.conditioning.ac_split[n]);
    }
  }
}

void put_sof(Compressor& c, int code) {
  emit_marker(c, code);
  emit_16(c, static_cast<uint32_t>(8 + 3 * c.component_count));
  if (c.height > max_sof_dimension || c.width > max_sof_dimension) {
    fatal(c, msg_image_too_big, {static_cast<int32_t>(max_sof_dimension)});
  }
  emit_byte(c, c.precision);
  emit_16(c, c.height);
  emit_16(c, c.width);
  emit_byte(c, c.component_count);
  for (int i = 0; i < c.component_count; ++i) {
    const ComponentInfo& comp = c.components[i];
    emit_byte(c, comp.id);
    emit_byte(c, (comp.h_sampling << 4) + comp.v_sampling);
    emit_byte(c, comp.quant_table_no);
  }
}

void put_sos(Compressor& c) {
  emit_marker(c, marker_sos);
  emit_16(c, static_cast<uint32_t>(6 + 2 * c.layout.scan_component_count));
  emit_byte(c, c.layout.scan_component_count);
  for (int i = 0; i < c.layout.scan_component_count; ++i) {
    const ComponentInfo& comp = *c.layout.scan_components[i];
    const int Td = scan_uses_dc(c) ? comp.dc_table_no : 0;
    const int Ta = scan_uses_ac(c) ? comp.ac_table_no : 0;
    emit_byte(c, comp.id);
    emit_byte(c, (Td << 4) + Ta);
  }
  emit_byte(c, c.Ss);
  emit_byte(c, c.Se);
  emit_byte(c, (c.Ah << 4) + c.Al);
}

}  // namespace

void MarkerWriter::put_file_start(Compressor& c) {
  emit_marker(c, marker_soi);
  last_restart_mcus = 0;
  if (c.emit_jfif) put_jfif(c);
  if (c.emit_adobe) put_adobe(c);
}

void MarkerWriter::put_frame_header(Compressor& c) {
  bool any_wide = false;
  if (put_combined_dqt(c)) {
    for (int i = 0; i < c.component_count; ++i) {
      any_wide = any_wide || needs_16_bits(*c.quant_tables[c.components[i].quant_table_no]);
    }
  } else {
    for (int i = 0; i < c.component_count; ++i) {
      any_wide = put_dqt(c, c.components[i].quant_table_no) || any_wide;
    }
  }

  bool baseline = !c.params.arithmetic_coding && !c.progressive && c.precision == 8;
  for (int i = 0; i < c.component_count; ++i) {
    if (c.components[i].dc_table_no > 1 || c.components[i].ac_table_no > 1) baseline = false;
  }
  if (baseline && any_wide) {
    // Baseline allows 8-bit quantizers only (T.81 B.2.4.1).
    baseline = false;
    trace(c, 0, msg_quant_too_coarse);
  }

  int code;
  if (c.params.arithmetic_coding) {
    code = c.progressive ? marker_sof10 : marker_sof9;
  } else if (c.progressive) {
    code = marker_sof2;
  } else {
    code = baseline ? marker_sof0 : marker_sof1;
  }
  put_sof(c, code);
}

void MarkerWriter::put_scan_header(Compressor& c) {
  if (c.params.arithmetic_coding) {
    put_dac(c);
  } else if (!put_combined_dht(c)) {
    for (int i = 0; i < c.layout.scan_component_count; ++i) {
      const ComponentInfo& comp = *c.layout.scan_components[i];
      if (scan_uses_dc(c)) put_dht(c, comp.dc_table_no, false);
      if (scan_uses_ac(c)) put_dht(c, comp.ac_table_no, true);
    }
  }
  if (c.params.restart_mcus != last_restart_mcus) {
    write_restart_interval(c, c.params.restart_mcus);
    last_restart_mcus = c.params.restart_mcus;
  }
  put_sos(c);
}

void MarkerWriter::put_file_end(Compressor& c) { emit_marker(c, marker_eoi); }

void MarkerWriter::write_marker_header(Compressor& c, int code, uint32_t length) {
  if (length > max_marker_data) fatal(c, msg_bad_marker_length);
  emit_marker(c, code);
  emit_16(c, length + 2);
}

void MarkerWriter::write_marker_byte(Compressor& c, int value) { emit_byte(c, value); }

void write_restart_interval(Compressor& c, uint32_t restart_mcus) {
  emit_marker(c, marker_dri);
  emit_16(c, 4);
  emit_16(c, restart_mcus);
}

MarkerWriter* create_marker_writer(Compressor& c) { return pool_new<MarkerWriter>(c, pool_image); }

}  // namespace plorvex
