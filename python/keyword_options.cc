/*
 * Walks the keyword dict once and passes each value to a small reader that tests its Python type
 * before casting and names the keyword in its error. Options without a keyword keep the defaults
 * of RewriteOptions. Each value is judged alone; whether options fit together is not decided here.
 * The readers use Python objects throughout, so the interpreter lock must be held.
 */
#include "keyword_options.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "library/memory_size.h"
#include "library/option_names.h"

namespace py = pybind11;

namespace plorvex::python {

namespace {

// A str that is not among the names and a value of another type end in the same ValueError. Its
// text uses repr, so the string 'None' and the object None look different.
template <typename Value>
Value choose(std::string_view keyword, const py::handle& value, std::span<const NamedValue<Value>> names) {
  if (py::isinstance<py::str>(value)) {
    if (const std::optional<Value> chosen = value_named(names, value.cast<std::string>())) return *chosen;
  }
  throw py::value_error(std::string(keyword) + " must be one of " + quoted_names(names) + ", not " +
                        py::repr(value).cast<std::string>());
}

// Truth values are not enough: 1 is refused, and so is the string "no", which Python would count
// as true.
bool flag(std::string_view keyword, const py::handle& value) {
  if (!py::isinstance<py::bool_>(value)) {
    throw py::type_error(std::string(keyword) + " must be True or False");
  }
  return value.cast<bool>();
}

// None stands for the empty text: no crop, no restart interval, no scan script.
std::string text(std::string_view keyword, const py::handle& value) {
  if (value.is_none()) return {};
  if (!py::isinstance<py::str>(value)) throw py::type_error(std::string(keyword) + " must be a str or None");
  return value.cast<std::string>();
}

uint64_t count(std::string_view keyword, const py::handle& value, uint64_t limit) {
  // bool is a subclass of int in Python, so True would otherwise pass as 1.
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
    throw py::type_error(std::string(keyword) + " must be an int");
  }
  const py::int_ number = py::reinterpret_borrow<py::int_>(value);
  // The comparison is made between Python ints, which have no fixed width. Thus -1 or 2**70 gets
  // the range message here and never reaches the cast to 64 bits.
  if (number < py::int_(0) || number > py::int_(limit)) {
    throw py::value_error(std::string(keyword) + " must be between 0 and " + std::to_string(limit));
  }
  return number.cast<uint64_t>();
}

// Bytes, bytearray or any buffer, copied so that later changes to it cannot reach the codec.
std::vector<uint8_t> byte_copy(std::string_view keyword, const py::handle& value) {
  if (value.is_none()) return {};
  // PyBytes_FromObject would also take a list of small ints; this test limits the option to real
  // buffers.
  if (!PyObject_CheckBuffer(value.ptr())) {
    throw py::type_error(std::string(keyword) + " must be bytes-like or None");
  }
  // The call returns a new reference, which reinterpret_steal takes over without adding another.
  // On failure it returns null with a Python exception set, and error_already_set carries that
  // exception on.
  const auto bytes = py::reinterpret_steal<py::object>(PyBytes_FromObject(value.ptr()));
  if (!bytes) throw py::error_already_set();
  const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(bytes.ptr()));
  return std::vector<uint8_t>(data, data + PyBytes_GET_SIZE(bytes.ptr()));
}

}  // namespace

RewriteOptions options_from_keywords(const py::dict& keywords) {
  RewriteOptions options;
  for (const auto& [key, value] : keywords) {
    const std::string keyword = py::str(key);
    if (keyword == "copy") {
      options.copy = choose(keyword, value, marker_copy_names());
    } else if (keyword == "transform") {
      // None is accepted here as no transform, whereas copy has no such case and answers None with
      // a ValueError.
      options.transform = value.is_none() ? Transform::none : choose(keyword, value, transform_names());
    } else if (keyword == "arithmetic") {
      options.arithmetic = flag(keyword, value);
    } else if (keyword == "fastcrush") {
      options.fastcrush = flag(keyword, value);
    } else if (keyword == "revert") {
      options.revert = flag(keyword, value);
    } else if (keyword == "progressive") {
      options.progressive = flag(keyword, value);
    } else if (keyword == "optimize") {
      options.optimize = flag(keyword, value);
    } else if (keyword == "best") {
      options.best = flag(keyword, value);
    } else if (keyword == "crop") {
      options.crop = text(keyword, value);
    } else if (keyword == "restart") {
      // An int counts MCU rows, as the plain number does in the text form ("4", "10B").
      options.restart = py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)
                            ? std::to_string(count(keyword, value, UINT32_MAX))
                            : text(keyword, value);
    } else if (keyword == "scan_script") {
      options.scan_script = text(keyword, value);
    } else if (keyword == "icc_profile") {
      // None and an empty buffer both give an empty vector, so the two cannot be told apart
      // afterwards.
      options.icc_profile = byte_copy(keyword, value);
    } else if (keyword == "trim") {
      options.trim = flag(keyword, value);
    } else if (keyword == "perfect") {
      options.perfect = flag(keyword, value);
    } else if (keyword == "grayscale") {
      options.grayscale = flag(keyword, value);
    } else if (keyword == "autorotate") {
      options.autorotate = flag(keyword, value);
    } else if (keyword == "max_memory") {
      // An int counts bytes; a str is in the tool's form ("500k", "2m": thousands, millions).
      if (py::isinstance<py::str>(value)) {
        // The reader has its own suffix rules, and its empty result is turned into a ValueError
        // that quotes the accepted form.
        const auto bytes = parse_memory_size(value.cast<std::string>().c_str());
        if (!bytes) {
          throw py::value_error(std::string("max_memory must be ") + memory_size_form + ", not " +
                                py::repr(value).cast<std::string>());
        }
        options.max_memory = *bytes;
      } else if (!value.is_none()) {
        // None skips this branch and leaves the default in place. The limit is the whole 64-bit
        // range, so only negative or still larger numbers are refused.
        options.max_memory = count(keyword, value, UINT64_MAX);
      }
    } else if (keyword == "threads") {
      // The limit of 1024 also keeps the narrowing to int exact.
      options.threads = static_cast<int>(count(keyword, value, 1024));
    } else {
      // A misspelt name stops the call, as it would for an ordinary Python function, instead of
      // being dropped without notice.
      throw py::type_error("unexpected keyword argument '" + keyword + "'");
    }
  }
  return options;
}

}  // namespace plorvex::python
