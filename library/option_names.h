#pragma once

// The names of the options' values: how the Python keywords and the web package's options
// spell a MarkerCopy or a Transform ("all", "rotate_90"), and the words the tool's -copy,
// -flip and -rotate take ("all"; "-rotate 90" is rotate_90, "-flip horizontal"
// flip_horizontal).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plorvex/rewrite.h"

namespace plorvex {

template <typename Value>
struct NamedValue {
  std::string_view name;
  Value value;
};

// Every value of each enumeration once, in its declaration order.
std::span<const NamedValue<MarkerCopy>> marker_copy_names();
std::span<const NamedValue<Transform>> transform_names();

// The value spelled exactly name, if any.
template <typename Value>
std::optional<Value> value_named(std::span<const NamedValue<Value>> names, std::string_view name) {
  for (const NamedValue<Value>& named : names) {
    if (named.name == name) return named.value;
  }
  return std::nullopt;
}

// The names for a message, each quoted: "'none', 'comments', 'all'".
template <typename Value>
std::string quoted_names(std::span<const NamedValue<Value>> names) {
  std::string text;
  for (const NamedValue<Value>& named : names)
    text += (text.empty() ? "'" : ", '") + std::string(named.name) + "'";
  return text;
}

}  // namespace plorvex
