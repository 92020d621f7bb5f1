/*
 * Parses the marker segments of a JPEG stream into the Decompressor and hands control back at SOS
 * or EOI. read_markers drives it: it finds a marker, keeps its code in d.pending_marker while the
 * segment's reader runs, then clears it. During a scan the entropy decoder calls
 * read_restart_marker, and both sides share pending_marker and discarded_bytes. soi_seen and
 * sof_seen enforce the order: SOI first, then one SOF before an SOS. create_marker_reader has to
 * run before the rest, reset begins an image, and save_markers swaps the handler of COM or an APPn
 * so that its payloads are kept in a list.
 */
#include "codec/decode/marker_reader.h"

#include <algorithm>
#include <cstring>

#include "codec/common/markers.h"
#include "codec/common/scan_component_lookup.h"
#include "codec/decode/source_manager.h"

namespace plorvex {

namespace {

// The saved markers live in the image pool: when it is released, so are the list's pointers.
void forget_saved_markers(void* context) {
  auto& d = *static_cast<Decompressor*>(context);
  // save_segment takes a null saved_markers as the sign to begin a new list and register this hook
  // again. Left set, it would make the next image append through last_saved into released memory.
  d.saved_markers = nullptr;
  if (d.marker_reader != nullptr) d.marker_reader->last_saved = nullptr;
}

// Payload bytes an APP0 or APP14 segment needs for its JFIF or Adobe header.
constexpr int32_t examined_bytes = 14;
// Saved segments are kept whole: the largest payload a length field can announce.
constexpr uint32_t save_limit = 65535;

// --- Reading from the source window --------------------------------------------------

uint8_t read_byte(Decompressor& d) { return read_source_byte(d, *d.source); }

// Big-endian: the bytes 0x01 0x2C give 300. The high byte has its own statement because C++ does
// not fix the order in which the operands of | are evaluated.
int32_t read_u16(Decompressor& d) {
  const int32_t high = read_byte(d);
  return (high << 8) | read_byte(d);
}

// Copies across window boundaries: each round takes what the window holds, at most count, and
// refills only once it is empty. With count 0 neither the source nor out is touched.
void read_bytes(Decompressor& d, uint8_t* out, uint32_t count) {
  SourceManager& src = *d.source;
  while (count > 0) {
    if (src.bytes_left == 0) src.fill(d);
    const size_t take = std::min<size_t>(count, src.bytes_left);
    std::memcpy(out, src.next_byte, take);
    out += take;
    src.next_byte += take;
    src.bytes_left -= take;
    count -= static_cast<uint32_t>(take);
  }
}

// Payload length L of a segment: its length field minus the field's own two bytes. A field
// of 0 or 1 gives a negative L.
int32_t read_payload_length(Decompressor& d) { return read_u16(d) - 2; }

// --- Frame, scan and table segments (T.81 B.2, B.3) ----------------------------------

void read_soi(Decompressor& d) {
  trace(d, 1, msg_trace_soi);
  if (d.marker_reader->soi_seen) fatal(d, msg_soi_duplicate);
  // The arithmetic conditioning defaults of T.81, in force until a DAC changes them. The Huffman
  // and quantization table slots are not cleared here, so tables from an earlier datastream stay
  // usable.
  for (int i = 0; i < 16; ++i) {
    d.conditioning.dc_lower[i] = 0;
    d.conditioning.dc_upper[i] = 1;
    d.conditioning.ac_split[i] = 5;
  }
  d.restart_interval = 0;
  d.color_space = ColorSpace::unknown;
  d.jfif_seen = false;
  d.jfif.major = 1;
  d.jfif.minor = 1;
  d.jfif.units = 0;
  d.jfif.x_density = 1;
  d.jfif.y_density = 1;
  d.adobe_seen = false;
  d.adobe_transform = 0;
  d.marker_reader->soi_seen = true;
}

// Records the frame header. The component array is sized by component_count, so the checks for a
// second SOF, an empty image and a wrong length have to come before the allocation and the loop.
void read_sof(Decompressor& d, bool progressive, bool arithmetic) {
  const int code = d.pending_marker;
  d.progressive = progressive;
  d.arithmetic = arithmetic;
  const int32_t length = read_u16(d);
  d.precision = read_byte(d);
  d.height = static_cast<uint32_t>(read_u16(d));
  d.width = static_cast<uint32_t>(read_u16(d));
  d.component_count = read_byte(d);
  trace(d, 1, msg_trace_sof,
        {code, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height), d.component_count});

  if (d.marker_reader->sof_seen) fatal(d, msg_sof_duplicate);
  if (d.height == 0 || d.width == 0 || d.component_count == 0) fatal(d, msg_empty_image);
  // The length field counts itself (2), precision (1), height and width (4), the component count
  // (1) and 3 bytes per component: 17 for three components.
  if (length != 8 + 3 * d.component_count) fatal(d, msg_bad_marker_length);

  // reset clears the pointer, so an image allocates its array once, from the image pool.
  if (d.components == nullptr) {
    d.components = pool_array<ComponentInfo>(d, pool_image, static_cast<size_t>(d.component_count));
  }
  for (int32_t i = 0; i < d.component_count; ++i) {
    ComponentInfo& c = d.components[i];
    c.index = i;
    c.id = read_byte(d);
    const int32_t sampling = read_byte(d);
    // One byte holds both factors: 0x21 means 2 horizontally and 1 vertically.
    c.h_sampling = sampling >> 4;
    c.v_sampling = sampling & 15;
    c.quant_table_no = read_byte(d);
    trace(d, 1, msg_trace_sof_component, {c.id, c.h_sampling, c.v_sampling, c.quant_table_no});
  }
  d.marker_reader->sof_seen = true;
}

// Reads the scan header into d.layout and d.Ss to d.Al. The table numbers go into the
// ComponentInfo itself, so a later scan of the same component replaces them.
void read_sos(Decompressor& d) {
  if (!d.marker_reader->sof_seen) fatal(d, msg_sos_no_sof);
  const int32_t length = read_u16(d);
  const int32_t count = read_byte(d);
  trace(d, 1, msg_trace_sos, {count});
  // The length field is its own 2 bytes, the count, 2 bytes per component and 3 parameter bytes:
  // 12 for three components. The limit on count also bounds the writes to scan_components below.
  if (length != 6 + 2 * count || count == 0 || count > max_scan_components) {
    fatal(d, msg_bad_marker_length);
  }
  d.layout.scan_component_count = count;
  std::fill(std::begin(d.layout.scan_components), std::end(d.layout.scan_components), nullptr);

  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = read_byte(d);
    const int32_t tables = read_byte(d);
    const int32_t position = find_scan_component(d.components, d.component_count, i, id);
    if (position < 0) fatal(d, msg_bad_component_id, {id});
    ComponentInfo* found = &d.components[position];
    d.layout.scan_components[i] = found;
    found->dc_table_no = tables >> 4;
    found->ac_table_no = tables & 15;
    trace(d, 1, msg_trace_sos_component, {id, found->dc_table_no, found->ac_table_no});
    // Compares pointers with the entries already filled, so a component listed twice in one scan
    // is fatal.
    for (int32_t earlier = 0; earlier < i; ++earlier) {
      if (d.layout.scan_components[earlier] == found) fatal(d, msg_bad_component_id, {id});
    }
  }

  d.Ss = read_byte(d);
  d.Se = read_byte(d);
  const int32_t approximation = read_byte(d);
  d.Ah = approximation >> 4;
  d.Al = approximation & 15;
  trace(d, 1, msg_trace_sos_params, {d.Ss, d.Se, d.Ah, d.Al});
  // RST numbering begins again at RST0 in every scan.
  d.marker_reader->next_restart = 0;
}

// One segment may define several tables. Each is read into local arrays first and copied to its
// slot only after its size and number have been checked.
void read_dht(Decompressor& d) {
  int32_t left = read_payload_length(d);
  // A table takes at least 17 bytes, the table byte and 16 counts. A tail of 1 to 16 bytes, or a
  // negative length, ends the loop and fails the check after it. With 12 symbols and a length
  // field of 31, left goes 29, 12, 0.
  while (left > 16) {
    const int32_t table_byte = read_byte(d);
    trace(d, 1, msg_trace_dht, {table_byte});

    uint8_t counts[17] = {};
    int32_t total = 0;
    for (int k = 1; k <= 16; ++k) {
      counts[k] = read_byte(d);
      total += counts[k];
    }
    left -= 1 + 16;
    trace(d, 2, msg_trace_huff_bits,
          {counts[1], counts[2], counts[3], counts[4], counts[5], counts[6], counts[7], counts[8]});
    trace(d, 2, msg_trace_huff_bits,
          {counts[9], counts[10], counts[11], counts[12], counts[13], counts[14], counts[15], counts[16]});
    // Sixteen one-byte counts can add up to 4080, so this has to precede the read: it keeps the
    // symbols inside the 256-byte array and inside the segment.
    if (total > 256 || total > left) fatal(d, msg_bad_huff_table);

    uint8_t symbols[256] = {};
    read_bytes(d, symbols, static_cast<uint32_t>(total));
    left -= total;

    const bool is_ac = (table_byte & 0x10) != 0;
    // Only bit 4 is taken off, so other high bits survive and fail the range check: 0x11 is AC
    // table 1, while 0x20 stays 32 and is fatal.
    const int32_t number = is_ac ? table_byte - 0x10 : table_byte;
    if (number < 0 || number > 3) fatal(d, msg_bad_dht_index, {number});
    HuffTable*& slot = is_ac ? d.ac_huff_tables[number] : d.dc_huff_tables[number];
    if (slot == nullptr) slot = pool_new<HuffTable>(d, pool_permanent);
    std::memcpy(slot->counts, counts, sizeof(counts));
    std::memcpy(slot->symbols, symbols, sizeof(symbols));
  }
  if (left != 0) fatal(d, msg_bad_marker_length);
}

// Overwrites the slot in place as the values arrive. Components already latched are unaffected,
// since latch_quant_tables gave them their own copies.
void read_dqt(Decompressor& d) {
  int32_t left = read_payload_length(d);
  while (left > 0) {
    const int32_t table_byte = read_byte(d);
    const int32_t number = table_byte & 15;
    const int32_t precision = table_byte >> 4;
    trace(d, 1, msg_trace_dqt, {number, precision});
    if (number > 3) fatal(d, msg_bad_dqt_index, {number});
    QuantTable*& table = d.quant_tables[number];
    if (table == nullptr) table = pool_new<QuantTable>(d, pool_permanent);
    for (int k = 0; k < 64; ++k) {
      const int32_t value = precision == 0 ? read_byte(d) : read_u16(d);
      // Values arrive in zigzag order; natural_order[k] gives the row-by-row position, which the
      // row trace below relies on.
      table->values[natural_order[k]] = static_cast<uint16_t>(value);
    }
    if (d.error_manager->trace_level >= 2) {
      for (int row = 0; row < 64; row += 8) {
        const uint16_t* v = table->values + row;
        trace(d, 2, msg_trace_quant_values, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
      }
    }
    // The table byte plus 64 values of one or two bytes. A segment that ends inside a table drives
    // left below zero, which the check after the loop rejects.
    left -= precision == 0 ? 65 : 129;
  }
  if (left != 0) fatal(d, msg_bad_marker_length);
}

// An interval of 0 turns restarts off. HuffmanScanState copies the value when a scan starts and
// again after each restart.
void read_dri(Decompressor& d) {
  if (read_u16(d) != 4) fatal(d, msg_bad_marker_length);
  const int32_t interval = read_u16(d);
  trace(d, 1, msg_trace_dri, {interval});
  d.restart_interval = static_cast<uint32_t>(interval);
}

void read_dac(Decompressor& d) {
  int32_t left = read_payload_length(d);
  while (left > 0) {
    const int32_t index = read_byte(d);
    const int32_t value = read_byte(d);
    left -= 2;
    trace(d, 1, msg_trace_dac, {index, value});
    if (index > 31) fatal(d, msg_bad_dac_index, {index});
    // Indexes 0 to 15 are DC tables and 16 to 31 AC tables. A DC value packs the upper bound in
    // the high nibble: 0x10 gives lower 0 and upper 1, the same as the defaults from read_soi.
    if (index >= 16) {
      d.conditioning.ac_split[index - 16] = static_cast<uint8_t>(value);
    } else {
      d.conditioning.dc_lower[index] = static_cast<uint8_t>(value & 15);
      d.conditioning.dc_upper[index] = static_cast<uint8_t>(value >> 4);
      if (d.conditioning.dc_lower[index] > d.conditioning.dc_upper[index])
        fatal(d, msg_bad_dac_value, {value});
    }
  }
  if (left != 0) fatal(d, msg_bad_marker_length);
}

// --- Application and comment segments ------------------------------------------------

bool starts_with(const uint8_t* data, int32_t count, const char* tag, int32_t tag_length) {
  // The count is tested first, so data may be null when count is 0. A tag_length of 5 for "JFIF"
  // includes the terminating zero byte.
  return count >= tag_length && std::memcmp(data, tag, static_cast<size_t>(tag_length)) == 0;
}

// JFIF APP0 (and JFXX extension) header, given the first bytes of the payload; total is
// the whole payload length.
void examine_jfif(Decompressor& d, const uint8_t* data, int32_t count, int32_t total) {
  if (count >= examined_bytes && starts_with(data, count, "JFIF", 5)) {
    d.jfif_seen = true;
    d.jfif.major = data[5];
    d.jfif.minor = data[6];
    d.jfif.units = data[7];
    d.jfif.x_density = static_cast<uint16_t>((data[8] << 8) | data[9]);
    d.jfif.y_density = static_cast<uint16_t>((data[10] << 8) | data[11]);
    if (d.jfif.major != 1) warn(d, msg_warn_jfif_major, {d.jfif.major, d.jfif.minor});
    trace(d, 1, msg_trace_jfif,
          {d.jfif.major, d.jfif.minor, d.jfif.x_density, d.jfif.y_density, d.jfif.units});
    if (data[12] != 0 || data[13] != 0) trace(d, 1, msg_trace_jfif_thumbnail, {data[12], data[13]});
    // The thumbnail follows the 14 header bytes at 3 bytes per pixel: 10 by 10 needs a total of
    // 314. A mismatch is only traced, because the callers skip by the segment length and not by
    // the thumbnail size.
    if (total - examined_bytes != data[12] * data[13] * 3) {
      trace(d, 1, msg_trace_jfif_bad_thumbnail_size, {total - examined_bytes});
    }
  } else if (count >= 6 && starts_with(data, count, "JFXX", 5)) {
    switch (data[5]) {
      case 0x10:
        trace(d, 1, msg_trace_thumb_jpeg, {total});
        break;
      case 0x11:
        trace(d, 1, msg_trace_thumb_palette, {total});
        break;
      case 0x13:
        trace(d, 1, msg_trace_thumb_rgb, {total});
        break;
      default:
        trace(d, 1, msg_trace_jfif_extension, {data[5], total});
        break;
    }
  } else {
    trace(d, 1, msg_trace_app0_unknown, {total});
  }
}

// Adobe APP14 header: version, two flag words and the colour transform code.
void examine_adobe(Decompressor& d, const uint8_t* data, int32_t count, int32_t total) {
  // Twelve bytes reach exactly to the transform code in data[11]. A shorter payload is treated as
  // unknown and leaves adobe_seen alone.
  if (count >= 12 && starts_with(data, count, "Adobe", 5)) {
    const int32_t version = (data[5] << 8) | data[6];
    const int32_t flags0 = (data[7] << 8) | data[8];
    const int32_t flags1 = (data[9] << 8) | data[10];
    const int32_t transform = data[11];
    trace(d, 1, msg_trace_adobe, {version, flags0, flags1, transform});
    d.adobe_seen = true;
    d.adobe_transform = static_cast<uint8_t>(transform);
  } else {
    trace(d, 1, msg_trace_app14_unknown, {total});
  }
}

void skip_segment(Decompressor& d) {
  const int32_t length = read_payload_length(d);
  trace(d, 1, msg_trace_misc_marker, {d.pending_marker, length});
  // A length field of 0 to 2 leaves nothing to skip, and skip is not called with a zero or
  // negative count.
  if (length > 0) d.source->skip(d, length);
}

// Installed only for APP0 and APP14, hence the plain else below. It reads at most 14 bytes for the
// header and skips the rest of the payload.
void examine_segment(Decompressor& d) {
  const int32_t length = read_payload_length(d);
  uint8_t data[examined_bytes] = {};
  // A negative length becomes 0 bytes read; remainder then stays negative and nothing is skipped.
  const int32_t count = std::clamp(length, 0, examined_bytes);
  read_bytes(d, data, static_cast<uint32_t>(count));
  const int32_t remainder = length - count;
  if (d.pending_marker == marker_app0) {
    examine_jfif(d, data, count, length);
  } else {
    examine_adobe(d, data, count, length);
  }
  if (remainder > 0) d.source->skip(d, remainder);
}

// Keeps the payload and still examines APP0 and APP14, because save_markers puts this handler in
// place of examine_segment and jfif_seen and adobe_seen must be set either way. It serves COM and
// APPn only, which keeps the app_limits index within 0 to 15.
void save_segment(Decompressor& d) {
  const int code = d.pending_marker;
  const int32_t length = read_payload_length(d);
  MarkerReader& reader = *d.marker_reader;
  const uint8_t* kept = nullptr;
  int32_t kept_count = 0;
  if (length >= 0) {
    const uint32_t limit = code == marker_com ? reader.com_limit : reader.app_limits[code - marker_app0];
    const uint32_t keep = std::min(static_cast<uint32_t>(length), limit);
    // One block holds the header and, right behind it, the payload, so marker + 1 is where the
    // data starts and both are released together.
    auto* marker =
        static_cast<SavedMarker*>(d.memory_manager->alloc_small(d, pool_image, sizeof(SavedMarker) + keep));
    marker->next = nullptr;
    marker->code = static_cast<uint8_t>(code);
    marker->original_length = static_cast<uint32_t>(length);
    marker->data_length = keep;
    marker->data = reinterpret_cast<uint8_t*>(marker + 1);
    read_bytes(d, marker->data, keep);
    // Appending at the remembered tail keeps the list in file order at constant cost, even
    // for files of many thousands of markers. An empty list (a new image) starts afresh.
    if (d.saved_markers == nullptr)
      d.memory_manager->add_release_hook(d, pool_image, forget_saved_markers, &d);
    // The marker is linked only after its payload has been read, so the list holds complete
    // entries.
    SavedMarker** tail = d.saved_markers == nullptr ? &d.saved_markers : &reader.last_saved->next;
    *tail = marker;
    reader.last_saved = marker;
    kept = marker->data;
    kept_count = static_cast<int32_t>(keep);
  }
  const int32_t remainder = length - kept_count;
  if (code == marker_app0) {
    // For a negative length kept is null and kept_count 0, so the examiners fall through to their
    // "unknown" trace without reading data.
    examine_jfif(d, kept, kept_count, length);
  } else if (code == marker_app14) {
    examine_adobe(d, kept, kept_count, length);
  } else {
    trace(d, 1, msg_trace_misc_marker, {code, length});
  }
  if (remainder > 0) d.source->skip(d, remainder);
}

// The strict check at the start of the data: no garbage may precede SOI.
void read_first_marker(Decompressor& d) {
  const int32_t first = read_byte(d);
  const int32_t second = read_byte(d);
  if (first != 0xFF || second != marker_soi) fatal(d, msg_no_soi, {first, second});
  // Left pending so that read_markers dispatches it to read_soi, which sets soi_seen; from then on
  // find_next_marker does the searching.
  d.pending_marker = second;
}

}  // namespace

// Leaves the next marker code in d.pending_marker. Bytes skipped on the way are added to
// discarded_bytes, which may already hold bytes the entropy decoder dropped at a restart, and one
// warning reports the sum. For 12 34 FF FF C4 the count is 2 and the code 0xC4.
void find_next_marker(Decompressor& d) {
  MarkerReader& reader = *d.marker_reader;
  for (;;) {
    int32_t byte = read_byte(d);
    while (byte != 0xFF) {
      ++reader.discarded_bytes;
      byte = read_byte(d);
    }
    // Any number of 0xFF fill bytes may precede a marker code; they are not counted as discarded.
    do {
      byte = read_byte(d);
    } while (byte == 0xFF);
    if (byte != 0) {
      if (reader.discarded_bytes != 0) {
        warn(d, msg_warn_extraneous_data, {static_cast<int32_t>(reader.discarded_bytes), byte});
        reader.discarded_bytes = 0;
      }
      d.pending_marker = byte;
      return;
    }
    reader.discarded_bytes += 2;  // a stuffed 0xFF 0x00 outside any scan
  }
}

// Clearing components makes read_sof allocate a new array. The handlers and limits are left alone,
// so a save_markers choice holds for later images too.
void MarkerReader::reset(Decompressor& d) {
  d.components = nullptr;
  d.pending_marker = 0;
  soi_seen = false;
  sof_seen = false;
  discarded_bytes = 0;
}

InputStatus MarkerReader::read_markers(Decompressor& d) {
  for (;;) {
    // A marker the entropy decoder ran into is still pending after its scan, and is handled here
    // without searching for another.
    if (d.pending_marker == 0) {
      if (soi_seen) {
        find_next_marker(d);
      } else {
        read_first_marker(d);
      }
    }
    const int code = d.pending_marker;
    switch (code) {
      case marker_soi:
        read_soi(d);
        break;
      case marker_sof0:
      case marker_sof1:
        read_sof(d, false, false);
        break;
      case marker_sof2:
        read_sof(d, true, false);
        break;
      case marker_sof9:
        read_sof(d, false, true);
        break;
      case marker_sof10:
        read_sof(d, true, true);
        break;
      case marker_sof3:
      case marker_sof5:
      case marker_sof6:
      case marker_sof7:
      case marker_jpg:
      case marker_sof11:
      case marker_sof13:
      case marker_sof14:
      case marker_sof15:
        // There is no break: this relies on fatal not returning, as control would otherwise run on
        // into the DHT case.
        fatal(d, msg_sof_unsupported, {code});
      case marker_dht:
        read_dht(d);
        break;
      case marker_dac:
        read_dac(d);
        break;
      case marker_dqt:
        read_dqt(d);
        break;
      case marker_dri:
        read_dri(d);
        break;
      case marker_sos:
        read_sos(d);
        // The source now stands at the first byte of entropy-coded data, and the scan has to begin
        // with no marker pending.
        d.pending_marker = 0;
        return InputStatus::reached_sos;
      case marker_eoi:
        trace(d, 1, msg_trace_eoi);
        d.pending_marker = 0;
        return InputStatus::reached_eoi;
      case marker_com:
        com_handler(d);
        break;
      case marker_dnl:
        // The height is taken from SOF alone, so the line count in DNL is passed over.
        skip_segment(d);
        break;
      default:
        if (code >= marker_app0 && code <= marker_app15) {
          app_handlers[code - marker_app0](d);
        } else if (code == marker_tem || (code >= marker_rst0 && code <= marker_rst7)) {
          trace(d, 1, msg_trace_unexpected_marker, {code});
        } else {
          fatal(d, msg_unknown_marker, {code});
        }
        break;
    }
    // Cleared only after the handler, since several handlers read the code from here.
    d.pending_marker = 0;
  }
}

// Consumes the expected RST marker, or lets the source's resync decide, which may leave a marker
// pending; HuffmanScanState::restart checks for that before it resumes decoding.
bool MarkerReader::read_restart_marker(Decompressor& d) {
  if (d.pending_marker == 0) find_next_marker(d);
  if (d.pending_marker == marker_rst0 + next_restart) {
    trace(d, 3, msg_trace_rst, {next_restart});
    d.pending_marker = 0;
  } else {
    d.source->resync(d, next_restart);
  }
  // Advances after a failed match too, wrapping from 7 to 0, so the expected number follows the
  // restart boundaries and not the markers found. skip_exhausted_mcus advances it in the same way.
  next_restart = (next_restart + 1) & 7;
  return true;
}

MarkerReader* create_marker_reader(Decompressor& d) {
  auto* reader = pool_new<MarkerReader>(d, pool_permanent);
  reader->com_handler = skip_segment;
  // Every APPn is skipped by default; the two examined ones are then set over this, so the order
  // matters.
  for (MarkerHandler& handler : reader->app_handlers) handler = skip_segment;
  reader->app_handlers[0] = examine_segment;
  reader->app_handlers[marker_app14 - marker_app0] = examine_segment;
  d.marker_reader = reader;
  reader->reset(d);
  return reader;
}

// Takes effect from the next such marker, so call it before the headers are read. Only COM and
// APP0 to APP15 are accepted.
void save_markers(Decompressor& d, int code) {
  MarkerReader& reader = *d.marker_reader;
  if (code == marker_com) {
    reader.com_handler = save_segment;
    reader.com_limit = save_limit;
  } else if (code >= marker_app0 && code <= marker_app15) {
    reader.app_handlers[code - marker_app0] = save_segment;
    reader.app_limits[code - marker_app0] = save_limit;
  } else {
    fatal(d, msg_unknown_marker, {code});
  }
}

}  // namespace plorvex
