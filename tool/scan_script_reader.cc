#include "tool/scan_script_reader.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "codec/common/codec_common.h"

namespace plorvex {

namespace {

// Terminator of a number that is followed by more of the same entry (white space, or one
// character such as a comma).
constexpr int separator = ' ';

bool is_space(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}
bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }

// The next character, with a "#" comment read as the end of its line.
int read_text_char(std::FILE* file) {
  int ch = std::getc(file);
  if (ch == '#') {
    do {
      ch = std::getc(file);
    } while (ch != '\n' && ch != EOF);
  }
  return ch;
}

// An unsigned decimal number; *stop receives the character after it, or on failure the
// character found instead of a digit (EOF at the end of the file).
bool read_text_integer(std::FILE* file, int32_t* value, int* stop) {
  int ch;
  do {
    ch = read_text_char(file);
  } while (ch != EOF && is_space(ch));
  *stop = ch;
  if (!is_digit(ch)) return false;
  // Values are checked by the compression master; a huge one saturates so it stays invalid.
  int64_t number = ch - '0';
  while ((ch = read_text_char(file)) != EOF && is_digit(ch)) {
    number = number * 10 + (ch - '0');
    if (number > INT32_MAX) number = INT32_MAX;
  }
  *value = static_cast<int32_t>(number);
  *stop = ch;
  return true;
}

// A number and its terminator: separator, ';', ':' or EOF.
bool read_scan_integer(std::FILE* file, int32_t* value, int* terminator) {
  int ch;
  if (!read_text_integer(file, value, &ch)) {
    *terminator = ch;
    return false;
  }
  while (ch != EOF && is_space(ch)) ch = read_text_char(file);
  if (is_digit(ch)) {
    if (std::ungetc(ch, file) == EOF) {
      *terminator = ch;
      return false;
    }
    ch = separator;
  } else if (ch != EOF && ch != ';' && ch != ':') {
    ch = separator;  // one other character, e.g. a comma, separates numbers
  }
  *terminator = ch;
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool fail(const char* format, const char* file_name) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::fprintf(stderr, format, file_name);
#pragma GCC diagnostic pop
  return false;
}

}  // namespace

bool read_scan_script(Compressor& c, const char* file_name) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name, "r"));
  if (!file) return fail("Can't open scan definition file %s\n", file_name);
  constexpr const char* bad_entry = "Invalid scan entry format in file %s\n";

  ScanInfo entries[max_script_scans] = {};
  int count = 0;
  int32_t value = 0;
  int terminator = EOF;
  while (read_scan_integer(file.get(), &value, &terminator)) {
    if (count >= max_script_scans) return fail("Too many scans defined in file %s\n", file_name);
    ScanInfo& entry = entries[count];
    entry.component_indexes[0] = value;
    int components = 1;
    while (terminator == separator) {
      if (components >= max_scan_components) {
        return fail("Too many components in one scan in file %s\n", file_name);
      }
      if (!read_scan_integer(file.get(), &value, &terminator)) return fail(bad_entry, file_name);
      entry.component_indexes[components++] = value;
    }
    entry.component_count = components;
    if (terminator == ':') {
      int32_t* fields[3] = {&entry.Ss, &entry.Se, &entry.Ah};
      for (int32_t* field : fields) {
        if (!read_scan_integer(file.get(), field, &terminator) || terminator != separator) {
          return fail(bad_entry, file_name);
        }
      }
      if (!read_scan_integer(file.get(), &entry.Al, &terminator)) return fail(bad_entry, file_name);
    } else {
      entry.Ss = 0;
      entry.Se = 63;
      entry.Ah = 0;
      entry.Al = 0;
    }
    if (terminator != ';' && terminator != EOF) return fail(bad_entry, file_name);
    ++count;
  }
  if (terminator != EOF) return fail("Non-numeric data in file %s\n", file_name);

  if (count > 0) {
    ScanInfo* script = pool_array<ScanInfo>(c, pool_image, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) script[i] = entries[i];
    c.scan_script = script;
    c.scan_count = count;
  }
  return true;
}

}  // namespace plorvex
