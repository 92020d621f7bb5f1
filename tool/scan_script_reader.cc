/*
 * Feeds a scan script file one character at a time to the library's parser, which fills a list of
 * entries; read_scan_script() installs that list in a compressor, and only after the whole load
 * has succeeded.
 */
#include "tool/scan_script_reader.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "library/file_state.h"

namespace plorvex {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool load_scan_script(const char* file_name, std::vector<ScanInfo>& entries, std::string* text) {
  auto cannot_open = [&] {
    std::fprintf(stderr, "Can't open scan definition file %s\n", file_name);
    return false;
  };
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name, "r"));
  if (!file) return cannot_open();
  // A directory opens like a file but reads as an error; neither is a script.
  const std::optional<FileState> state = state_of_stream(file.get());
  if (!state || state->folder) return cannot_open();
  const ScanScriptStatus result = parse_scan_script(
      [&] {
        const int ch = std::getc(file.get());
        // The copy holds just the characters the parser asked for, without the EOF marker.
        if (text != nullptr && ch != EOF) text->push_back(static_cast<char>(ch));
        return ch;
      },
      entries);
  // getc() returns EOF on a read error as at the end of the file, so a script cut short could
  // otherwise pass as parsed.
  if (std::ferror(file.get())) return cannot_open();
  if (result != ScanScriptStatus::parsed) {
    std::fprintf(stderr, "%s in file %s\n", scan_script_problem(result), file_name);
    return false;
  }
  return true;
}

bool read_scan_script(Compressor& c, const char* file_name) {
  std::vector<ScanInfo> entries;
  if (!load_scan_script(file_name, entries)) return false;
  install_scan_script(c, entries);
  return true;
}

}  // namespace plorvex
