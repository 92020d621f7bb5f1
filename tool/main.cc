// quelvix: rewrites a JPEG file losslessly from its quantized DCT coefficients.

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include "codec/common/error_manager.h"
#include "tool/run_sequence.h"
#include "tool/standard_descriptors.h"
#include "tool/tool_exit.h"

int main(int argc, char** argv) {
  // Blocks of 128 KiB and more (coefficient arrays, scan buffers, outputs) get pages of
  // their own, handed back to the system when freed. The allocator would otherwise raise
  // this bound with every such block freed, and the scan buffers the search frees would stay
  // resident in the heap: 1-4% of the peak on photos, for about 1% more page faults' time.
#if defined(M_MMAP_THRESHOLD)
  constexpr int mmap_threshold_bytes = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, mmap_threshold_bytes);
#endif
  if (!plorvex::open_closed_standard_descriptors()) return 1;
  try {
    return plorvex::run_quelvix(argc, argv);
  } catch (const plorvex::ToolExit& exit) {
    return exit.status();
  } catch (const plorvex::CodecError&) {
    return 1;  // the codec has printed its message and released the failing object
  }
}
