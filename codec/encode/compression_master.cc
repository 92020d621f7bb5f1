// Master control of a transcoding job: frame checks and sizes, scan-script validation, and
// the sequence of statistics and output passes over every scan.

#include "codec/encode/compression_master.h"

#include <algorithm>

#include "codec/common/frame_geometry.h"
#include "codec/common/scan_component_lookup.h"
#include "codec/encode/coefficient_feeder.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/marker_writer.h"
#include "codec/encode/scan_search.h"

namespace plorvex {

namespace {

constexpr int max_successive_approximation = 10;
constexpr int max_coefficient = 63;
// The restart interval travels in a 16-bit field, so a longer one could not be written.
constexpr uint32_t max_restart_interval = 65535;
// The search's layout holds only for the candidate script it built.
bool search_applies(const Compressor& c) {
  // Comparing the pointer with script_storage shuts out a caller's own script even when it has as
  // many scans as the candidate script; positions such as luma_unsplit would mean nothing in it.
  return c.params.scan_optimization && c.params.scan_search != nullptr && c.candidate_layout.scan_count > 0 &&
         c.scan_script != nullptr && c.scan_script == c.script_storage &&
         c.scan_count == c.candidate_layout.scan_count;
}

// last_al[ci][k] is the shift at which coefficient k of component ci was last coded, -1 while it
// is unsent. The caller keeps the table across the whole script, so scans must be checked in
// order, and the component indexes must already be in range.
void check_progressive_scan(Compressor& c, const ScanInfo& scan, int number,
                            int32_t (*last_al)[coefficients_per_block]) {
  const int Ss = scan.Ss, Se = scan.Se, Ah = scan.Ah, Al = scan.Al;
  if (Ss < 0 || Ss > max_coefficient || Se < Ss || Se > max_coefficient || Ah < 0 ||
      Ah > max_successive_approximation || Al < 0 || Al > max_successive_approximation) {
    fatal(c, msg_bad_progression_script, {number});
  }
  // T.81 G.1.1.1.1: DC scans code coefficient 0 only; AC scans hold one component.
  if (Ss == 0 ? Se != 0 : scan.component_count != 1) fatal(c, msg_bad_progression_script, {number});
  for (int i = 0; i < scan.component_count; ++i) {
    int32_t* last = last_al[scan.component_indexes[i]];
    // A component's DC must have been sent before any of its AC bands.
    if (Ss != 0 && last[0] < 0) fatal(c, msg_bad_progression_script, {number});
    for (int k = Ss; k <= Se; ++k) {
      const bool first = last[k] < 0;
      // A first scan may start at any permitted shift with Ah 0; each later one must lower it by
      // exactly one. After Ah 0, Al 2 come Ah 2, Al 1 and then Ah 1, Al 0. Once a coefficient
      // stands at 0 it cannot be sent again, since that would take Al -1, which the range check
      // has refused.
      if (first ? Ah != 0 : (Ah != last[k] || Al != Ah - 1)) {
        fatal(c, msg_bad_progression_script, {number});
      }
      // Recorded per coefficient because a band may join others with different histories: after
      // 1-5 at shift 1 and 6-63 at shift 2, a refinement of 1-63 with Ah 1 fails at k = 6.
      last[k] = Al;
    }
  }
}

void check_sequential_scan(Compressor& c, const ScanInfo& scan, int number, bool* sent) {
  if (scan.Ss != 0 || scan.Se != max_coefficient || scan.Ah != 0 || scan.Al != 0) {
    fatal(c, msg_bad_progression_script, {number});
  }
  for (int i = 0; i < scan.component_count; ++i) {
    const int ci = scan.component_indexes[i];
    if (sent[ci]) fatal(c, msg_bad_scan_script, {number});
    sent[ci] = true;
  }
}

// A scan whose identifiers a reader would resolve to other components (a frame with a
// repeated identifier) would be read into the wrong arrays: refuse it before writing.
void check_scan_components_named(Compressor& c, const ScanInfo& scan) {
  for (int i = 0; i < scan.component_count; ++i) {
    const int32_t ci = scan.component_indexes[i];
    const int32_t id = c.components[ci].id;
    if (find_scan_component(c.components, c.component_count, i, id) != ci)
      fatal(c, msg_bad_component_id, {id});
  }
}

}  // namespace

void setup_frame_geometry(Compressor& c) {
  if (c.height == 0 || c.width == 0 || c.component_count < 1 || c.input_component_count < 1) {
    fatal(c, msg_empty_image);
  }
  if (c.height > max_dimension || c.width > max_dimension) {
    fatal(c, msg_image_too_big, {static_cast<int32_t>(max_dimension)});
  }
  if (c.precision != 8) fatal(c, msg_bad_precision, {c.precision});
  if (c.component_count > max_components) fatal(c, msg_component_count, {c.component_count, max_components});

  size_frame_components(c, c.width, c.height, c.components, c.component_count, c.layout);
  // The coefficient feeder picks a component's block array by this index, so it must match the
  // component's position in the frame.
  for (int i = 0; i < c.component_count; ++i) c.components[i].index = i;
}

// Settles c.progressive as well as checking the script. It reads search_active and the frame's
// components, so both must be set up before the call.
void validate_scan_script(Compressor& c) {
  if (c.compression_master != nullptr && c.compression_master->search_active) {
    // The candidate script codes the same coefficients several times on purpose.
    c.progressive = true;
    for (int n = 0; n < c.scan_count; ++n) check_scan_components_named(c, c.scan_script[n]);
    return;
  }
  if (c.scan_count < 1) fatal(c, msg_bad_scan_script, {0});

  const ScanInfo* script = c.scan_script;
  // The first scan decides the mode for the whole script. A script mixing both kinds fails: the
  // progressive check refuses 0-63 in one scan, and the sequential check refuses everything else.
  c.progressive = !(script[0].Ss == 0 && script[0].Se == max_coefficient);
  int32_t last_al[max_components][coefficients_per_block];
  for (auto& row : last_al) std::fill(std::begin(row), std::end(row), -1);
  bool sent[max_components] = {};

  for (int n = 0; n < c.scan_count; ++n) {
    const ScanInfo& scan = script[n];
    const int number = n + 1;
    if (scan.component_count < 1 || scan.component_count > max_scan_components) {
      fatal(c, msg_component_count, {scan.component_count, max_scan_components});
    }
    for (int i = 0; i < scan.component_count; ++i) {
      const int ci = scan.component_indexes[i];
      // Strictly ascending indexes also rule out a component listed twice in one scan.
      if (ci < 0 || ci >= c.component_count || (i > 0 && ci <= scan.component_indexes[i - 1])) {
        fatal(c, msg_bad_scan_script, {number});
      }
    }
    check_scan_components_named(c, scan);
    if (c.progressive) {
      check_progressive_scan(c, scan, number, last_al);
    } else {
      check_sequential_scan(c, scan, number, sent);
    }
  }

  for (int ci = 0; ci < c.component_count; ++ci) {
    // Only DC is required in a progressive script: AC bands may be left out, and the last shift
    // need not reach 0.
    if (c.progressive ? last_al[ci][0] < 0 : !sent[ci]) fatal(c, msg_missing_data);
  }
}

void select_scan(Compressor& c) {
  if (c.scan_script != nullptr) {
    const CompressionMaster& m = *c.compression_master;
    const ScanInfo& scan = c.scan_script[m.scan_index];
    c.layout.scan_component_count = scan.component_count;
    for (int i = 0; i < scan.component_count; ++i) {
      c.layout.scan_components[i] = &c.components[scan.component_indexes[i]];
    }
    c.Ss = scan.Ss;
    c.Se = scan.Se;
    c.Ah = scan.Ah;
    c.Al = m.search_active ? shift_substitution_al(c, m.scan_index, scan.Al) : scan.Al;
    return;
  }
  if (c.component_count > max_scan_components) {
    fatal(c, msg_component_count, {c.component_count, max_scan_components});
  }
  c.layout.scan_component_count = c.component_count;
  for (int i = 0; i < c.component_count; ++i) c.layout.scan_components[i] = &c.components[i];
  c.Ss = 0;
  c.Se = max_coefficient;
  c.Ah = 0;
  c.Al = 0;
}

void setup_scan_geometry(Compressor& c) {
  if (c.layout.scan_component_count < 1 || c.layout.scan_component_count > max_scan_components) {
    fatal(c, msg_component_count, {c.layout.scan_component_count, max_scan_components});
  }
  layout_scan_mcus(c, c.width, c.layout);
  // A single-component scan has one block per MCU, so its MCU rows are block rows. With several
  // components, 100 lines at a largest vertical sampling of 2 and 8-line blocks give ceil(100 /
  // 16) = 7.
  c.mcu_rows = c.layout.scan_component_count == 1
                   ? c.layout.scan_components[0]->blocks_down
                   : ceil_div(c.height, static_cast<uint64_t>(c.layout.max_v_sampling) * block_size);
  if (c.params.restart_rows > 0) {
    // Recomputed for each scan because mcus_per_row depends on the scan's components: 4 rows are
    // 960 MCUs at 240 per row but 480 at 120. The 64-bit product cannot wrap before the cap
    // applies; 300 rows of 240 make 72000, cut to 65535.
    const uint64_t mcus = static_cast<uint64_t>(c.params.restart_rows) * c.layout.mcus_per_row;
    c.params.restart_mcus = static_cast<uint32_t>(std::min<uint64_t>(mcus, max_restart_interval));
  }
}

int shift_substitution_al(const Compressor& c, int scan_index, int written_al) {
  const CandidateLayout& layout = c.candidate_layout;
  // In the YCbCr layout this covers scans 12 to 22, so scan 15 takes best_luma_al, while scan 5
  // keeps its written shift because it belongs to the shift trials. The choice must be settled
  // before such a scan is selected.
  if (scan_index >= layout.luma_unsplit && scan_index < layout.luma_end) {
    return c.compression_master->best_luma_al;
  }
  // The colour test matters because an unset chroma_unsplit is 0, and the range would then take in
  // every scan of a one-component script.
  if (layout.colour && scan_index >= layout.chroma_unsplit && scan_index < layout.scan_count) {
    return c.compression_master->best_chroma_al;
  }
  return written_al;
}

void init_compression_master(Compressor& c) {
  CompressionMaster* m = pool_new<CompressionMaster>(c, pool_image);
  c.compression_master = m;
  m->last_pass = false;
  setup_frame_geometry(c);
  // Must precede validate_scan_script, which would otherwise refuse the candidate script for its
  // repeated coefficients.
  m->search_active = search_applies(c);
  if (c.scan_script != nullptr) {
    validate_scan_script(c);
  } else {
    c.progressive = false;
    c.scan_count = 1;
  }
  // Progressive scans use end-of-band run symbols that the standard sequential Huffman tables
  // lack, so tables have to be built from statistics.
  if (c.progressive && !c.params.arithmetic_coding) c.params.optimize_huffman = true;
  // The arithmetic coder adapts as it codes: it has no tables to gather statistics for,
  // whatever optimize_huffman says.
  m->statistics_passes = c.params.optimize_huffman && !c.params.arithmetic_coding;
  m->pass_kind = m->statistics_passes ? PassKind::statistics_pass : PassKind::output_pass;
  m->scan_index = 0;
  m->pass_index = 0;
  // Two passes per scan with statistics: 64 scans make 128 passes.
  m->pass_total = m->statistics_passes ? c.scan_count * 2 : c.scan_count;
  if (m->search_active) c.params.scan_search->start_job(c);
}

void CompressionMaster::prepare_pass(Compressor& c) {
  switch (pass_kind) {
    case PassKind::statistics_pass:
      select_scan(c);
      setup_scan_geometry(c);
      if (c.Ss == 0 && c.Ah != 0 && !c.params.arithmetic_coding) {
        // A DC refinement scan codes raw bits and needs no table: nothing to gather.
        ++pass_index;
        pass_kind = PassKind::output_pass;
        prepare_pass(c);
        return;
      }
      c.entropy_encoder->start_pass(c, true);
      c.coefficient_feeder->start_pass(c, BufferMode::replay_arrays);
      break;
    case PassKind::output_pass:
      // With statistics passes, the scan and its geometry still stand from the pass before.
      if (!statistics_passes) {
        select_scan(c);
        setup_scan_geometry(c);
      }
      // Under the search each candidate scan, headers included, goes to a buffer of its own.
      if (search_active) c.params.scan_search->start_candidate_scan(c);
      c.entropy_encoder->start_pass(c, false);
      c.coefficient_feeder->start_pass(c, BufferMode::replay_arrays);
      if (scan_index == 0) c.marker_writer->put_frame_header(c);
      c.marker_writer->put_scan_header(c);
      break;
    default:
      fatal(c, msg_feature_omitted);
  }
  last_pass = pass_index == pass_total - 1;
}

void CompressionMaster::finish_pass(Compressor& c) {
  c.entropy_encoder->finish_pass(c);
  switch (pass_kind) {
    case PassKind::statistics_pass:
      pass_kind = PassKind::output_pass;
      ++pass_index;
      break;
    case PassKind::output_pass:
      if (statistics_passes) pass_kind = PassKind::statistics_pass;
      // Called after the encoder has finished and before scan_index advances, so the index still
      // names the scan just coded.
      if (search_active) c.params.scan_search->end_candidate_scan(c);
      ++scan_index;
      ++pass_index;
      break;
    default:
      fatal(c, msg_feature_omitted);
  }
}

}  // namespace plorvex
