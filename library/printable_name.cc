// File names as report lines print them: the name's own characters where they are printable
// UTF-8, escapes for everything that could split a line or reach a terminal as a command.
// Where a backslash separates folders (Windows) no name holds one, nor a control character,
// so it stands as the user typed it; elsewhere it is escaped, as it could start an escape.

#include <cstdio>

#include "library/path_separators.h"
#include "plorvex/collection.h"

namespace plorvex {

namespace {

// The length of the valid UTF-8 sequence at text[at] (shortest form, no surrogates, at most
// U+10FFFF), or 0.
size_t utf8_length(const std::string& text, size_t at, uint32_t& code_point) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(at + i) & 0x3Fu);
  }
  constexpr uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < shortest[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return 0;
  return length;
}

bool is_control(uint32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

void append_escaped_bytes(std::string& out, const std::string& text, size_t at, size_t count) {
  for (size_t i = at; i < at + count; ++i) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(static_cast<uint8_t>(text[i])));
    out += escape;
  }
}

}  // namespace

std::string printable_name(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    uint32_t code_point = 0;
    const size_t length = utf8_length(name, at, code_point);
    if (length == 0) {
      append_escaped_bytes(out, name, at, 1);
      at += 1;
      continue;
    }
    if (code_point == '\\' && !backslash_separates()) {
      out += "\\\\";
    } else if (is_control(code_point)) {
      append_escaped_bytes(out, name, at, length);
    } else {
      out.append(name, at, length);
    }
    at += length;
  }
  return out;
}

}  // namespace plorvex
