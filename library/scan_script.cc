#include "library/scan_script.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "codec/common/codec_common.h"

namespace plorvex {

namespace {

// Terminator of a number that is followed by more of the same entry (white space, or one
// character such as a comma).
constexpr int separator = ' ';
constexpr int end_of_text = EOF;

bool is_space(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}
bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }

// The characters of a script, from a string or a file, with one character of push-back.
class ScriptText {
 public:
  explicit ScriptText(std::function<int()> source) : source_(std::move(source)) {}

  // The next character, with a "#" comment read as the end of its line.
  int next_char() {
    int ch = raw();
    if (ch == '#') {
      do {
        ch = raw();
      } while (ch != '\n' && ch != end_of_text);
    }
    return ch;
  }
  // Gives back a digit just read, which starts the next number.
  void push_back(int ch) { pushed_ = ch; }

 private:
  int raw() {
    if (pushed_ == end_of_text) return source_();
    const int ch = pushed_;
    pushed_ = end_of_text;
    return ch;
  }

  std::function<int()> source_;
  int pushed_ = end_of_text;
};

// An unsigned decimal number; *stop receives the character after it, or on failure the
// character found instead of a digit (end_of_text at the end).
bool read_text_integer(ScriptText& text, int32_t* value, int* stop) {
  int ch;
  do {
    ch = text.next_char();
  } while (ch != end_of_text && is_space(ch));
  *stop = ch;
  if (!is_digit(ch)) return false;
  // Values are checked by the compression master; a huge one saturates so it stays invalid.
  int64_t number = ch - '0';
  while ((ch = text.next_char()) != end_of_text && is_digit(ch)) {
    number = number * 10 + (ch - '0');
    if (number > INT32_MAX) number = INT32_MAX;
  }
  *value = static_cast<int32_t>(number);
  *stop = ch;
  return true;
}

// A number and its terminator: separator, ';', ':' or end_of_text.
bool read_scan_integer(ScriptText& text, int32_t* value, int* terminator) {
  int ch;
  if (!read_text_integer(text, value, &ch)) {
    *terminator = ch;
    return false;
  }
  while (ch != end_of_text && is_space(ch)) ch = text.next_char();
  if (is_digit(ch)) {
    text.push_back(ch);
    ch = separator;
  } else if (ch != end_of_text && ch != ';' && ch != ':') {
    ch = separator;  // one other character, e.g. a comma, separates numbers
  }
  *terminator = ch;
  return true;
}

ScanScriptStatus parse_script(ScriptText& text, std::vector<ScanInfo>& entries) {
  entries.clear();
  int32_t value = 0;
  int terminator = end_of_text;
  while (read_scan_integer(text, &value, &terminator)) {
    if (entries.size() >= max_script_scans) return ScanScriptStatus::too_many_scans;
    ScanInfo entry{};
    entry.component_indexes[0] = value;
    int components = 1;
    while (terminator == separator) {
      if (components >= max_scan_components) return ScanScriptStatus::too_many_components;
      if (!read_scan_integer(text, &value, &terminator)) return ScanScriptStatus::bad_entry;
      entry.component_indexes[components++] = value;
    }
    entry.component_count = components;
    if (terminator == ':') {
      int32_t* fields[3] = {&entry.Ss, &entry.Se, &entry.Ah};
      for (int32_t* field : fields) {
        if (!read_scan_integer(text, field, &terminator) || terminator != separator) {
          return ScanScriptStatus::bad_entry;
        }
      }
      if (!read_scan_integer(text, &entry.Al, &terminator)) return ScanScriptStatus::bad_entry;
    } else {
      entry.Ss = 0;
      entry.Se = 63;
      entry.Ah = 0;
      entry.Al = 0;
    }
    if (terminator != ';' && terminator != end_of_text) return ScanScriptStatus::bad_entry;
    entries.push_back(entry);
  }
  if (terminator != end_of_text) return ScanScriptStatus::non_numeric;
  return ScanScriptStatus::parsed;
}

}  // namespace

ScanScriptStatus parse_scan_script(std::string_view source, std::vector<ScanInfo>& entries) {
  size_t at = 0;
  return parse_scan_script(
      [&] { return at < source.size() ? static_cast<unsigned char>(source[at++]) : end_of_text; }, entries);
}

ScanScriptStatus parse_scan_script(std::function<int()> next_char, std::vector<ScanInfo>& entries) {
  ScriptText text(std::move(next_char));
  return parse_script(text, entries);
}

const char* scan_script_problem(ScanScriptStatus status) {
  switch (status) {
    case ScanScriptStatus::parsed:
      break;
    case ScanScriptStatus::too_many_scans:
      return "Too many scans defined";
    case ScanScriptStatus::too_many_components:
      return "Too many components in one scan";
    case ScanScriptStatus::bad_entry:
      return "Invalid scan entry format";
    case ScanScriptStatus::non_numeric:
      return "Non-numeric data";
  }
  return "";
}

void install_scan_script(Compressor& c, const std::vector<ScanInfo>& entries) {
  if (entries.empty()) return;
  ScanInfo* script = pool_array<ScanInfo>(c, pool_image, entries.size());
  for (size_t i = 0; i < entries.size(); ++i) script[i] = entries[i];
  c.scan_script = script;
  c.scan_count = static_cast<int32_t>(entries.size());
}

}  // namespace plorvex
