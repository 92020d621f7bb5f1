/*
 * Guards the message prefix by testing argc, pointer and first character in turn.
 */
#include "tool/settings.h"

namespace plorvex {

const char* choose_program_name(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "quelvix";
  return argv[0];
}

}  // namespace plorvex
