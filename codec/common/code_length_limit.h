#pragma once

// The length limit of optimal Huffman codes (T.81 Annex K.2, Figure K.3), shared by the
// encoder's table generation and the search's size estimates so that both give the same
// lengths.

namespace plorvex {

// length_counts[1..longest_unlimited] holds how many codes have each length, the reserved
// pseudo-symbol's among them. Moves pairs of codes longer than 16 bits up, splitting a shorter
// code to make room, then drops the pseudo-symbol's code, one of the longest left.
void limit_code_lengths(int* length_counts, int longest_unlimited);

}  // namespace plorvex
