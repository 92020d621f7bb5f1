#pragma once

// The reason behind a codec failure that its message alone does not give: the picture's size
// for a crop that does not fit it, the memory a file needs beside the limit it exceeds. The
// message itself (its code and text) stays as the codec words it.

#include <string>

#include "codec/common/error_manager.h"
#include "transform/transform.h"

namespace plorvex {

// error's text, followed by ": " and the reason when one is known. failing is the error
// manager that raised it (its parameters hold the figures); requested is the transform
// request as the caller gave it, planned the same request as far as planning got.
std::string with_failure_reason(const CodecError& error, const ErrorManager& failing,
                                const TransformInfo& requested, const TransformInfo& planned);

}  // namespace plorvex
