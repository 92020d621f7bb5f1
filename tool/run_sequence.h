#pragma once

// The whole run of the tool, from the command line to the exit status.

namespace plorvex {

// Returns 0 (success), 2 (success with corrupt-data warnings) or 1 (the output could not be
// written). Fatal errors unwind as ToolExit or CodecError after their message is printed;
// both codec objects are destroyed on the way out.
int run_quelvix(int argc, char** argv);

}  // namespace plorvex
