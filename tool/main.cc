// quelvix: rewrites a JPEG file losslessly from its quantized DCT coefficients.

#include "codec/common/error_manager.h"
#include "tool/run_sequence.h"
#include "tool/standard_descriptors.h"
#include "tool/tool_exit.h"

int main(int argc, char** argv) {
  if (!plorvex::open_closed_standard_descriptors()) return 1;
  try {
    return plorvex::run_quelvix(argc, argv);
  } catch (const plorvex::ToolExit& exit) {
    return exit.status();
  } catch (const plorvex::CodecError&) {
    return 1;  // the codec has printed its message and released the failing object
  }
}
