/*
 * Prints the tool's usage text, help, version line and banner, and ends the run where printing is
 * all that is left to do. Text the user asked for goes to standard output and ends with status 0,
 * or 1 if the stream failed; usage errors go to standard error with status 1. The run is ended by
 * throwing ToolExit, so the [[noreturn]] functions do not come back to their callers. The writers
 * that take a stream just print, which lets both paths share them. The banner differs: it returns,
 * and records in ToolSettings that it was printed.
 */
#include "tool/usage.h"

#include <unistd.h>

#include "codec/common/message_codes.h"
#include "plorvex_version.h"
#include "tool/tool_exit.h"

namespace plorvex {

// Prints without flushing or exiting, so print_usage can send it to standard error and print_help
// to standard output, and each decides how the run ends.
void write_usage(std::FILE* out, const char* program_name) {
  std::fprintf(out, "usage: %s [switches] ", program_name);
  std::fputs("[inputfile]\n", out);
  static constexpr const char* lines[] = {
      "Switches (names may be abbreviated):\n",
      "  -copy none     Copy no extra markers from source file\n",
      "  -copy comments Copy only comment markers (default)\n",
      "  -copy all      Copy all extra markers\n",
      "  -optimize      Optimize Huffman table (smaller file, but slow compression, enabled by default)\n",
      "  -progressive   Create progressive JPEG file (enabled by default)\n",
      "  -revert        Revert to standard defaults (instead of kestrin defaults)\n",
      "  -fastcrush     Disable progressive scan optimization\n",
      "Switches for modifying the image:\n",
      "  -crop WxH+X+Y  Crop to a rectangular subarea\n",
      "  -grayscale     Reduce to grayscale (omit color data)\n",
      "  -flip [horizontal|vertical]  Mirror image (left-right or top-bottom)\n",
      "  -perfect       Fail if there is non-transformable edge blocks\n",
      "  -rotate [90|180|270]         Rotate image (degrees clockwise)\n",
      "  -transpose     Transpose image\n",
      "  -transverse    Transverse transpose image\n",
      "  -trim          Drop non-transformable edge blocks\n",
      "Switches for advanced users:\n",
      "  -arithmetic    Use arithmetic coding\n",
      "  -icc FILE      Embed ICC profile contained in FILE\n",
      "  -restart N     Set restart interval in rows, or in blocks with B\n",
      "  -maxmemory N   Maximum memory to use (in kbytes)\n",
      "  -outfile name  Specify name for output file\n",
      "  -verbose  or  -debug   Emit debug output\n",
      "  -version       Print version information and exit\n",
      "Switches for wizards:\n",
      "  -scans FILE    Create multi-scan JPEG per script FILE\n",
  };
  // fputs adds no newline and reads no conversion specifiers, so an entry must carry its own
  // newline and may hold a % as it stands.
  for (const char* line : lines) std::fputs(line, out);
}

namespace {

// The switches beyond the usage text above, and a note on one of its switches, shown by
// --help only, so that the usage text of a usage error stays as it always was.
void write_further_switches(std::FILE* out) {
  static constexpr const char* lines[] = {
      "Switches for photo collections:\n",
      "  -autorotate    Turn the image upright as its Exif Orientation tag says\n",
      "  -inplace       Replace every named file by its rewrite\n",
      "  -recursive     Take the .jpg, .jpeg, .jpe and .jfif files below named folders\n",
      "  -jobs N        Rewrite N files at once (default: the processors available)\n",
      "  -dryrun        Report what -inplace would save, changing nothing\n",
      "  -quiet         Print only the summary line\n",
      "  (with -jobs, the -maxmemory limit holds for each job)\n",
      "Other switches:\n",
      "  -threads N     At most N threads busy at once (default: all processors)\n",
      "  -best          The smallest Huffman-coded file found by a wider search (slower)\n",
      "  --help, -help  Print this text on standard output and exit\n",
      "  --version      Print the version line on standard output and exit\n",
      "  --copy all     Every switch also with two dashes, abbreviated the same way\n",
      "  --             End the switches: the input file's name may then begin with -\n",
      "  -              As the input file: read standard input\n",
      "Notes on the switches above:\n",
      "  for one file, -copy comments is the default: Exif, ICC and XMP are dropped\n",
      "  (-inplace and -dryrun keep them; -copy all keeps them for one file)\n",
      "  -maxmemory N   N thousand bytes; Nm or NM: N million bytes\n",
      "  -restart N     every N MCU rows; NB or Nb: every N MCUs\n",
      "Notes on -inplace and -dryrun:\n",
      "  without -copy every marker is kept (Exif, ICC, XMP, comments), as -copy all\n",
      "  a file changed by another program during the run is left as it is now\n",
      "  (\"changed during the run: left unchanged\", exit status 2)\n",
      "  symbolic links are not followed; FIFOs and devices are skipped\n",
      "  in report lines, control characters and invalid UTF-8 in names print as \\xHH,\n",
      "  a backslash as \\\\\n",
      "Note on -arithmetic:\n",
      "  arithmetic-coded files are smaller, but many viewers and browsers cannot display them\n",
  };
  for (const char* line : lines) std::fputs(line, out);
}

}  // namespace

void print_usage(const ToolSettings& settings) {
  // On a terminal the usage text would scroll the reason printed before it off the screen;
  // scripts and logs (anything else) get the whole text as always.
  if (::isatty(STDERR_FILENO)) {
    std::fputs("Try 'quelvix --help' for more information.\n", stderr);
  } else {
    write_usage(stderr, settings.program_name);
  }
  // ToolExit derives from std::exception, so a handler for that type between here and main() would
  // catch it too and has to let it pass, or the run goes on after a usage error.
  throw ToolExit(1);
}

void print_usage_error(const ToolSettings& settings, const std::string& problem) {
  // The problem text is passed as an argument, not as the format, so a % in a file name or switch
  // quoted there prints literally.
  std::fprintf(stderr, "%s: %s\n", settings.program_name, problem.c_str());
  print_usage(settings);
}

namespace {

// Ends a run whose only output is text asked for on standard output.
[[noreturn]] void finish_standard_output(const ToolSettings& settings) {
  // Output to a file or pipe is buffered, so a full disk may show up only at the flush; flushing
  // here finds it while the exit status can still be chosen. ferror covers a write that failed
  // earlier, when the flush itself may have nothing left to report.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: can't write to stdout\n", settings.program_name);
    throw ToolExit(1);
  }
  throw ToolExit(0);
}

}  // namespace

void print_help(const ToolSettings& settings) {
  write_usage(stdout, settings.program_name);
  write_further_switches(stdout);
  finish_standard_output(settings);
}

void write_version_line(std::FILE* out) {
  std::fprintf(out, "%s version %s (build %s)\n", package_name, version_text, build_date);
}

void print_version_to_stdout(const ToolSettings& settings) {
  write_version_line(stdout);
  finish_standard_output(settings);
}

// Takes the settings by non-const reference to set version_printed. The banner stays a single one
// as long as callers pass the same ToolSettings object and not a fresh copy.
void print_banner_once(ToolSettings& settings) {
  if (settings.version_printed) return;
  write_version_line(stderr);
  std::fprintf(stderr, "%s\n", message_table[msg_copyright]);
  std::fprintf(stderr, "%s\n", message_table[msg_version_label]);
  settings.version_printed = true;
}

}  // namespace plorvex
