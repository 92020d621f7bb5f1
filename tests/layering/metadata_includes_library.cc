// Built by the Layering tests with the include directories of the metadata layer only: the first
// include, of its own layer, must be found; the second, of the library above it, must not.
// clang-format off
#include "metadata/marker_copy.h"
#include "library/rewrite_job.h"
// clang-format on
