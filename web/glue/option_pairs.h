#pragma once

// The options of the JavaScript rewrite(), read into the library's options record. The
// package hands them over as one block of text: for each option its name, its JavaScript
// type ('b' boolean, 'n' number, 's' string) and its value as text, each ended by a zero
// byte. A name or type that does not fit is an OptionError of kind type, a value outside
// an option's choices one of kind range, as JavaScript's TypeError and RangeError.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "plorvex/rewrite.h"

namespace plorvex::web {

class OptionError : public std::invalid_argument {
 public:
  enum class Kind { type, range };
  OptionError(Kind kind, const std::string& message) : std::invalid_argument(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

RewriteOptions options_from_pairs(const char* pairs, size_t size);

}  // namespace plorvex::web
