/*
 * Shortens an over-long Huffman length histogram in place, from the longest length down, so pairs
 * merged into length - 1 are handled next.
 */
#include "codec/common/code_length_limit.h"

namespace plorvex {

void limit_code_lengths(int* length_counts, int longest_unlimited) {
  constexpr int max_code_length = 16;
  for (int length = longest_unlimited; length > max_code_length; --length) {
    while (length_counts[length] > 0) {
      int j = length - 2;
      while (length_counts[j] == 0) --j;
      // Code space is unchanged: for length 17 and j 15, 2/2^17 + 1/2^15 equals 3/2^16.
      length_counts[length] -= 2;
      ++length_counts[length - 1];
      length_counts[j + 1] += 2;
      --length_counts[j];
    }
  }
  int longest = max_code_length;
  while (longest > 1 && length_counts[longest] == 0) --longest;
  if (length_counts[longest] > 0) --length_counts[longest];
}

}  // namespace plorvex
