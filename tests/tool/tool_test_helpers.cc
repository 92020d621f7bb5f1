/*
 * Implements the file helpers of the tool's tests and holds the help text that the tool is
 * expected to print. Tests compare expected_usage whole with captured output, so a change to the
 * tool's usage wording has to be repeated here. usage_for derives the text for another program
 * name from that same constant, which keeps the wording in one place.
 */
#include "tool_test_helpers.h"

#include <fstream>
#include <sstream>

namespace plorvex::test {

// Creates the file or replaces what it held. Binary mode keeps the bytes as given, including line
// ends on platforms that translate them. The stream is flushed and closed on return, so the code
// under test can open the file straight away.
void ScratchDir::write(const std::string& name, const std::string& content) const {
  std::ofstream out(path(name), std::ios::binary);
  out << content;
}

// Lists the names directly inside the directory, subdirectories included, without their paths and
// without descending. The iterator gives no fixed order, so a caller has to sort the names before
// comparing them with a list.
std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  return names;
}

// Returns the file's bytes without line-end translation, so comparisons are exact. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The text must begin with "usage: quelvix", because usage_for cuts that many characters off. The
// lines are adjacent literals joined into one string, so a new line needs its own \n.
const char* const expected_usage =
    "usage: quelvix [switches] [inputfile]\n"
    "Switches (names may be abbreviated):\n"
    "  -copy none     Copy no extra markers from source file\n"
    "  -copy comments Copy only comment markers (default)\n"
    "  -copy all      Copy all extra markers\n"
    "  -optimize      Optimize Huffman table (smaller file, but slow compression, enabled by default)\n"
    "  -progressive   Create progressive JPEG file (enabled by default)\n"
    "  -revert        Revert to standard defaults (instead of kestrin defaults)\n"
    "  -fastcrush     Disable progressive scan optimization\n"
    "Switches for modifying the image:\n"
    "  -crop WxH+X+Y  Crop to a rectangular subarea\n"
    "  -grayscale     Reduce to grayscale (omit color data)\n"
    "  -flip [horizontal|vertical]  Mirror image (left-right or top-bottom)\n"
    "  -perfect       Fail if there is non-transformable edge blocks\n"
    "  -rotate [90|180|270]         Rotate image (degrees clockwise)\n"
    "  -transpose     Transpose image\n"
    "  -transverse    Transverse transpose image\n"
    "  -trim          Drop non-transformable edge blocks\n"
    "Switches for advanced users:\n"
    "  -arithmetic    Use arithmetic coding\n"
    "  -icc FILE      Embed ICC profile contained in FILE\n"
    "  -restart N     Set restart interval in rows, or in blocks with B\n"
    "  -maxmemory N   Maximum memory to use (in kbytes)\n"
    "  -outfile name  Specify name for output file\n"
    "  -verbose  or  -debug   Emit debug output\n"
    "  -version       Print version information and exit\n"
    "Switches for wizards:\n"
    "  -scans FILE    Create multi-scan JPEG per script FILE\n";

// Kept apart from expected_usage because a usage error prints that text alone. Backslashes are
// escaped for C++: the line about names shows \xHH, and the one after it shows two backslashes.
const char* const expected_further_switches =
    "Switches for photo collections:\n"
    "  -autorotate    Turn the image upright as its Exif Orientation tag says\n"
    "  -inplace       Replace every named file by its rewrite\n"
    "  -recursive     Take the .jpg, .jpeg, .jpe and .jfif files below named folders\n"
    "  -jobs N        Rewrite N files at once (default: the processors available)\n"
    "  -dryrun        Report what -inplace would save, changing nothing\n"
    "  -quiet         Print only the summary line\n"
    "  (with -jobs, the -maxmemory limit holds for each job)\n"
    "Other switches:\n"
    "  -threads N     At most N threads busy at once (default: all processors)\n"
    "  -best          The smallest Huffman-coded file found by a wider search (slower)\n"
    "  --help, -help  Print this text on standard output and exit\n"
    "  --version      Print the version line on standard output and exit\n"
    "  --copy all     Every switch also with two dashes, abbreviated the same way\n"
    "  --             End the switches: the input file's name may then begin with -\n"
    "  -              As the input file: read standard input\n"
    "Notes on the switches above:\n"
    "  for one file, -copy comments is the default: Exif, ICC and XMP are dropped\n"
    "  (-inplace and -dryrun keep them; -copy all keeps them for one file)\n"
    "  -maxmemory N   N thousand bytes; Nm or NM: N million bytes\n"
    "  -restart N     every N MCU rows; NB or Nb: every N MCUs\n"
    "Notes on -inplace and -dryrun:\n"
    "  without -copy every marker is kept (Exif, ICC, XMP, comments), as -copy all\n"
    "  a file changed by another program during the run is left as it is now\n"
    "  (\"changed during the run: left unchanged\", exit status 2)\n"
    "  symbolic links are not followed; FIFOs and devices are skipped\n"
    "  in report lines, control characters and invalid UTF-8 in names print as \\xHH,\n"
    "  a backslash as \\\\\n"
    "Note on -arithmetic:\n"
    "  arithmetic-coded files are smaller, but many viewers and browsers cannot display them\n";

std::string usage_for(const std::string& program_name) {
  const std::string usage = expected_usage;
  const std::string prefix = "usage: quelvix";
  // Cuts by length without comparing the prefix. The space after the old name stays with the rest,
  // so "foo" gives "usage: foo [switches] [inputfile]" as the first line.
  return "usage: " + program_name + usage.substr(prefix.size());
}

}  // namespace plorvex::test
