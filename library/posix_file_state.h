#pragma once

// The state of a file as the POSIX calls describe it, for the implementations on those
// systems.

#include <sys/stat.h>

#include "library/file_state.h"

namespace plorvex {

FileState file_state_of(const struct stat& st);

}  // namespace plorvex
