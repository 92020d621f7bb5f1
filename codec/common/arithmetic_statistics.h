#pragma once

// The statistics areas of an arithmetic coder, shared by the decoder and the encoder: both
// reset the areas of the scan's conditioning tables at the start of a scan and after every
// restart marker (T.81 F.1.4.4.1, F.2.4.2 and G.1.3.1), with the same table checks.

#include <cstdint>

#include "codec/common/arithmetic_states.h"
#include "codec/common/codec_common.h"
#include "codec/common/records.h"

namespace plorvex {

// Zeroes the DC areas (codes_dc) and the AC areas (codes_ac) of the tables the scan
// components name, allocating each in the image pool at first use; a table number outside
// 0..15 raises msg_no_arith_table with that number.
void reset_arithmetic_statistics(CodecCommon& codec, ComponentInfo* const* scan_components,
                                 int32_t scan_component_count, bool codes_dc, bool codes_ac,
                                 uint8_t* (&dc_stats)[arith_table_count],
                                 uint8_t* (&ac_stats)[arith_table_count]);

}  // namespace plorvex
