#pragma once

// The keyword arguments of plorvex.rewrite() and plorvex.rewrite_file(), read into the
// library's options record. Unknown names raise TypeError, values out of range ValueError.

#include <pybind11/pybind11.h>

#include "plorvex/rewrite.h"

namespace plorvex::python {

RewriteOptions options_from_keywords(const pybind11::dict& keywords);

}  // namespace plorvex::python
