/*
 * Builds the probability tables of the arithmetic coder at compile time. The packed state words
 * are the single source: one derived table unpacks them for each possible bin byte, and a second
 * rearranges that result into successor bins indexed by outcome. An edit to a state row therefore
 * reaches all three tables.
 */
#include "codec/common/arithmetic_states.h"

#include <array>

namespace plorvex {

namespace {

// Packs one row of Table D.2 as (Qe, Next_Index_LPS, Next_Index_MPS, Switch_MPS), the
// column order of the table, into the word layout described in the header.
constexpr uint32_t state(uint32_t qe, uint32_t next_lps, uint32_t next_mps, uint32_t switch_mps) {
  // State 0, with the row (0x5A1D, 1, 1, 1), packs to 0x5A1D0181. Both successor indices must stay
  // below 128: a larger next_lps would run into the switch bit, and state_next_mps masks its field
  // to 7 bits.
  return qe << 16 | next_mps << 8 | switch_mps << 7 | next_lps;
}

}  // namespace

// A row's position is its state number, and the successor columns refer to rows by that number, so
// inserting or moving a row breaks every reference to the rows after it. The declaration in the
// header gives this constant external linkage; without it, a constexpr array would be local to its
// translation unit.
constexpr uint32_t arith_states[arith_state_count] = {
    state(0x5A1D, 1, 1, 1),      // 0
    state(0x2586, 14, 2, 0),     // 1
    state(0x1114, 16, 3, 0),     // 2
    state(0x080B, 18, 4, 0),     // 3
    state(0x03D8, 20, 5, 0),     // 4
    state(0x01DA, 23, 6, 0),     // 5
    state(0x00E5, 25, 7, 0),     // 6
    state(0x006F, 28, 8, 0),     // 7
    state(0x0036, 30, 9, 0),     // 8
    state(0x001A, 33, 10, 0),    // 9
    state(0x000D, 35, 11, 0),    // 10
    state(0x0006, 9, 12, 0),     // 11
    state(0x0003, 10, 13, 0),    // 12
    state(0x0001, 12, 13, 0),    // 13
    state(0x5A7F, 15, 15, 1),    // 14
    state(0x3F25, 36, 16, 0),    // 15
    state(0x2CF2, 38, 17, 0),    // 16
    state(0x207C, 39, 18, 0),    // 17
    state(0x17B9, 40, 19, 0),    // 18
    state(0x1182, 42, 20, 0),    // 19
    state(0x0CEF, 43, 21, 0),    // 20
    state(0x09A1, 45, 22, 0),    // 21
    state(0x072F, 46, 23, 0),    // 22
    state(0x055C, 48, 24, 0),    // 23
    state(0x0406, 49, 25, 0),    // 24
    state(0x0303, 51, 26, 0),    // 25
    state(0x0240, 52, 27, 0),    // 26
    state(0x01B1, 54, 28, 0),    // 27
    state(0x0144, 56, 29, 0),    // 28
    state(0x00F5, 57, 30, 0),    // 29
    state(0x00B7, 59, 31, 0),    // 30
    state(0x008A, 60, 32, 0),    // 31
    state(0x0068, 62, 33, 0),    // 32
    state(0x004E, 63, 34, 0),    // 33
    state(0x003B, 32, 35, 0),    // 34
    state(0x002C, 33, 9, 0),     // 35
    state(0x5AE1, 37, 37, 1),    // 36
    state(0x484C, 64, 38, 0),    // 37
    state(0x3A0D, 65, 39, 0),    // 38
    state(0x2EF1, 67, 40, 0),    // 39
    state(0x261F, 68, 41, 0),    // 40
    state(0x1F33, 69, 42, 0),    // 41
    state(0x19A8, 70, 43, 0),    // 42
    state(0x1518, 72, 44, 0),    // 43
    state(0x1177, 73, 45, 0),    // 44
    state(0x0E74, 74, 46, 0),    // 45
    state(0x0BFB, 75, 47, 0),    // 46
    state(0x09F8, 77, 48, 0),    // 47
    state(0x0861, 78, 49, 0),    // 48
    state(0x0706, 79, 50, 0),    // 49
    state(0x05CD, 48, 51, 0),    // 50
    state(0x04DE, 50, 52, 0),    // 51
    state(0x040F, 50, 53, 0),    // 52
    state(0x0363, 51, 54, 0),    // 53
    state(0x02D4, 52, 55, 0),    // 54
    state(0x025C, 53, 56, 0),    // 55
    state(0x01F8, 54, 57, 0),    // 56
    state(0x01A4, 55, 58, 0),    // 57
    state(0x0160, 56, 59, 0),    // 58
    state(0x0125, 57, 60, 0),    // 59
    state(0x00F6, 58, 61, 0),    // 60
    state(0x00CB, 59, 62, 0),    // 61
    state(0x00AB, 61, 63, 0),    // 62
    state(0x008F, 61, 32, 0),    // 63
    state(0x5B12, 65, 65, 1),    // 64
    state(0x4D04, 80, 66, 0),    // 65
    state(0x412C, 81, 67, 0),    // 66
    state(0x37D8, 82, 68, 0),    // 67
    state(0x2FE8, 83, 69, 0),    // 68
    state(0x293C, 84, 70, 0),    // 69
    state(0x2379, 86, 71, 0),    // 70
    state(0x1EDF, 87, 72, 0),    // 71
    state(0x1AA9, 87, 73, 0),    // 72
    state(0x174E, 72, 74, 0),    // 73
    state(0x1424, 72, 75, 0),    // 74
    state(0x119C, 74, 76, 0),    // 75
    state(0x0F6B, 74, 77, 0),    // 76
    state(0x0D51, 75, 78, 0),    // 77
    state(0x0BB6, 77, 79, 0),    // 78
    state(0x0A40, 77, 48, 0),    // 79
    state(0x5832, 80, 81, 1),    // 80
    state(0x4D1C, 88, 82, 0),    // 81
    state(0x438E, 89, 83, 0),    // 82
    state(0x3BDD, 90, 84, 0),    // 83
    state(0x34EE, 91, 85, 0),    // 84
    state(0x2EAE, 92, 86, 0),    // 85
    state(0x299A, 93, 87, 0),    // 86
    state(0x2516, 86, 71, 0),    // 87
    state(0x5570, 88, 89, 1),    // 88
    state(0x4CA9, 95, 90, 0),    // 89
    state(0x44D9, 96, 91, 0),    // 90
    state(0x3E22, 97, 92, 0),    // 91
    state(0x3824, 99, 93, 0),    // 92
    state(0x32B4, 99, 94, 0),    // 93
    state(0x2E17, 93, 86, 0),    // 94
    state(0x56A8, 95, 96, 1),    // 95
    state(0x4F46, 101, 97, 0),   // 96
    state(0x47E5, 102, 98, 0),   // 97
    state(0x41CF, 103, 99, 0),   // 98
    state(0x3C3D, 104, 100, 0),  // 99
    state(0x375E, 99, 93, 0),    // 100
    state(0x5231, 105, 102, 0),  // 101
    state(0x4C0F, 106, 103, 0),  // 102
    state(0x4639, 107, 104, 0),  // 103
    state(0x415E, 103, 99, 0),   // 104
    state(0x5627, 105, 106, 1),  // 105
    state(0x50E7, 108, 107, 0),  // 106
    state(0x4B85, 109, 103, 0),  // 107
    state(0x5597, 110, 109, 0),  // 108
    state(0x504F, 111, 107, 0),  // 109
    state(0x5A10, 110, 111, 1),  // 110
    state(0x5522, 112, 109, 0),  // 111
    state(0x59EB, 112, 111, 1),  // 112
    // The fixed half-probability state: both successors are itself and it never switches.
    state(0x5A1D, 113, 113, 0),  // 113
};

// Coders that skip the bin use fixed_qe without a table lookup, so the build stops if row 113 and
// that constant ever differ.
static_assert(state_qe(arith_states[fixed_state]) == fixed_qe);

namespace {

// Expands the state words into one entry per bin byte, both MPS values included, so that state 5
// fills entries 0x05 and 0x85.
constexpr std::array<BinCoding, 256> make_bin_codings() {
  std::array<BinCoding, 256> codings{};
  for (uint32_t bin = 0; bin < 256; ++bin) {
    const uint32_t state_index = bin & bin_state_mask;
    // Seven bits can name states 114 to 127, which have no row. They borrow the fixed state's row,
    // which keeps the index inside the array; constant evaluation would reject a read past its
    // end.
    const uint32_t entry = arith_states[state_index < arith_state_count ? state_index : fixed_state];
    const auto qe = static_cast<uint32_t>(state_qe(entry));
    // Counts the doublings that bring Qe up to 0x8000: 0x5A1D needs one (0xB43A), 0x0001 needs
    // fifteen. The loop ends only because no row has a Qe of zero.
    int shifts = 0;
    while ((qe << shifts) < static_cast<uint32_t>(half_interval)) ++shifts;
    // For bin 0x80 (state 0, MPS 1) the entry's low byte is 0x81, so after_lps is 0x80 ^ 0x81 =
    // 0x01, state 1 with the MPS flipped to 0, while after_mps is 0x81, state 1 with the MPS kept.
    codings[bin] = BinCoding{static_cast<uint16_t>(qe), static_cast<uint8_t>(shifts),
                             static_cast<uint8_t>(bin >> 7), static_cast<uint8_t>(bin_after_lps(entry, bin)),
                             static_cast<uint8_t>(bin_after_mps(entry, bin))};
  }
  return codings;
}

// Takes the successors from the codings rather than from the state words, so the two tables cannot
// disagree.
constexpr std::array<std::array<uint8_t, 4>, 256> make_bin_successors() {
  std::array<std::array<uint8_t, 4>, 256> successors{};
  const std::array<BinCoding, 256> codings = make_bin_codings();
  for (uint32_t bin = 0; bin < 256; ++bin) {
    // Bin 0x00 gives {0x00, 0x01, 0x81, 0x81}. The fourth column repeats the less probable
    // outcome, so an outcome index of 3 acts like 2 and a row fills four bytes.
    successors[bin] = {static_cast<uint8_t>(bin), codings[bin].after_mps, codings[bin].after_lps,
                       codings[bin].after_lps};
  }
  return successors;
}

}  // namespace

// Being constexpr, both tables exist before any dynamic initialisation runs.
constexpr std::array<BinCoding, 256> bin_codings = make_bin_codings();
constexpr std::array<std::array<uint8_t, 4>, 256> bin_successors = make_bin_successors();

}  // namespace plorvex
