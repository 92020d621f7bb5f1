/*
 * Turns a block of zero-terminated text fields into a RewriteOptions record, starting from the
 * record's defaults and overwriting the fields whose names appear. The block is first cut
 * completely into name, type and value triples, so a malformed block is reported before any option
 * is looked at. Each triple is then matched by name and passed to a helper that checks its type
 * before it reads the value. The first problem throws an OptionError, and the partly filled record
 * is dropped.
 */
#include "web/glue/option_pairs.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "library/memory_size.h"
#include "library/option_names.h"

namespace plorvex::web {

namespace {

// One option as the package wrote it.
struct Pair {
  // Both views point into the caller's block, so that block must outlive every Pair.
  std::string_view name;
  char type;  // 'b', 'n' or 's'
  std::string_view value;
};

// Twelve bytes holding trim, b and true, each with its zero byte, give three fields and so one
// Pair. Size 0 gives an empty list, and two zero bytes in a row give an empty field, which is how
// an empty string value arrives.
std::vector<Pair> split_pairs(const char* pairs, size_t size) {
  std::vector<std::string_view> fields;
  std::string_view rest(pairs, size);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    // Text after the last zero byte is rejected. Without this check end + 1 would wrap to 0,
    // nothing would be removed and the loop would not end.
    if (end == std::string_view::npos) throw OptionError(OptionError::Kind::type, "malformed options");
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  // Whole triples are what keep the i + 1 and i + 2 accesses below in range.
  if (fields.size() % 3 != 0) throw OptionError(OptionError::Kind::type, "malformed options");
  std::vector<Pair> result;
  for (size_t i = 0; i < fields.size(); i += 3) {
    // An empty type field must be refused before its first character is read.
    if (fields[i + 1].size() != 1) throw OptionError(OptionError::Kind::type, "malformed options");
    result.push_back({fields[i], fields[i + 1][0], fields[i + 2]});
  }
  return result;
}

std::string type_name(char type) {
  switch (type) {
    case 'b':
      return "a boolean";
    case 'n':
      return "a number";
    default:
      return "a string";
  }
}

// Throws kind type on a mismatch. For trim given as a string the message reads "option trim must
// be true or false, not a string".
void expect(const Pair& pair, char type, std::string_view what) {
  if (pair.type != type) {
    throw OptionError(OptionError::Kind::type, "option " + std::string(pair.name) + " must be " +
                                                   std::string(what) + ", not " + type_name(pair.type));
  }
}

template <typename Value>
Value choose(const Pair& pair, std::span<const NamedValue<Value>> names) {
  expect(pair, 's', "a string");
  // This tests whether a name matched, not the value found, so an enumerator equal to zero is
  // still accepted.
  if (const std::optional<Value> chosen = value_named(names, pair.value)) return *chosen;
  throw OptionError(OptionError::Kind::range, "option " + std::string(pair.name) + " must be one of " +
                                                  quoted_names(names) + ", not '" + std::string(pair.value) +
                                                  "'");
}

bool flag(const Pair& pair) {
  expect(pair, 'b', "true or false");
  return pair.value == "true";
}

// A whole number from 0 to limit; the package writes numbers in plain decimal, so any other
// text is a fraction, a negative number or one too large to write that way.
uint64_t count(const Pair& pair, uint64_t limit) {
  expect(pair, 'n', "a number");
  uint64_t value = 0;
  const char* end = pair.value.data() + pair.value.size();
  const auto [stop, error] = std::from_chars(pair.value.data(), end, value);
  // Each test catches different text: "-1" has no leading digit for an unsigned parse and too many
  // digits overflow, both setting error; "2.5" parses as 2 but stops at the point; 4294967296
  // parses fully yet exceeds a limit of UINT32_MAX.
  if (error != std::errc() || stop != end || value > limit) {
    throw OptionError(OptionError::Kind::range,
                      "option " + std::string(pair.name) + " must be a whole number from 0 to " +
                          std::to_string(limit) + ", not " + std::string(pair.value));
  }
  return value;
}

std::string text(const Pair& pair) {
  expect(pair, 's', "a string");
  return std::string(pair.value);
}

}  // namespace

RewriteOptions options_from_pairs(const char* pairs, size_t size) {
  RewriteOptions options;
  // A name that occurs twice is applied twice, so the later value wins.
  for (const Pair& pair : split_pairs(pairs, size)) {
    const std::string_view name = pair.name;
    if (name == "copy") {
      options.copy = choose(pair, marker_copy_names());
    } else if (name == "transform") {
      options.transform = choose(pair, transform_names());
    } else if (name == "arithmetic") {
      options.arithmetic = flag(pair);
    } else if (name == "fastcrush") {
      options.fastcrush = flag(pair);
    } else if (name == "revert") {
      options.revert = flag(pair);
    } else if (name == "progressive") {
      options.progressive = flag(pair);
    } else if (name == "optimize") {
      options.optimize = flag(pair);
    } else if (name == "best") {
      options.best = flag(pair);
    } else if (name == "crop") {
      // Only the type is checked here; the string is copied into the record without being
      // interpreted.
      options.crop = text(pair);
    } else if (name == "restart") {
      // A number counts MCU rows, as the plain number does in the text form ("4", "10B").
      options.restart = pair.type == 'n' ? std::to_string(count(pair, UINT32_MAX)) : text(pair);
    } else if (name == "scanScript") {
      options.scan_script = text(pair);
    } else if (name == "trim") {
      options.trim = flag(pair);
    } else if (name == "perfect") {
      options.perfect = flag(pair);
    } else if (name == "grayscale") {
      options.grayscale = flag(pair);
    } else if (name == "autorotate") {
      options.autorotate = flag(pair);
    } else if (name == "maxMemory") {
      // A number counts bytes; a string is in the tool's form ("500k", "2m": thousands, millions).
      if (pair.type != 's') {
        // A boolean also takes this branch, and count rejects it as not a number. With this limit,
        // only a value that overflows 64 bits is too large.
        options.max_memory = count(pair, UINT64_MAX);
      } else {
        // The temporary string supplies the C string the parser takes and lives until the end of
        // this statement.
        const auto bytes = parse_memory_size(std::string(pair.value).c_str());
        if (!bytes) {
          throw OptionError(OptionError::Kind::range, std::string("option maxMemory must be ") +
                                                          memory_size_form + ", not '" +
                                                          std::string(pair.value) + "'");
        }
        options.max_memory = *bytes;
      }
    } else {
      // Names are compared exactly, including case, so "scanscript" ends up here.
      throw OptionError(OptionError::Kind::type, "unknown option '" + std::string(name) + "'");
    }
  }
  // WebAssembly has no threads here: the search runs in the calling thread, with the same
  // result as with any number of threads.
  options.threads = 1;
  return options;
}

}  // namespace plorvex::web
