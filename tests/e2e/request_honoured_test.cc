// What the user asked for is what is written, and nothing is lost: coding requests survive
// the size rule, scripts that would drop coefficients and files that are not what they claim
// are refused before anything is written, a damaged input is never replaced by its recovery,
// and kept metadata describes the new picture. Fixtures: tests/data/requests (made by
// make_request_fixtures.py there) and small conformance files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/jpeg_segments.h"
#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

// --- A small reader of the Exif IFD, independent of the tool's own -------------------------

struct IfdEntry {
  unsigned type = 0;
  uint32_t count = 0;
  uint32_t value = 0;  // SHORT: the first two bytes of the field; else the four bytes
};

// The Exif APP1 payloads of a file, in file order.
std::vector<std::vector<uint8_t>> exif_segments(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> found;
  for (const Segment& s : list_segments(file)) {
    if (s.marker == 0xE1 && s.payload.size() >= 6 &&
        std::equal(s.payload.begin(), s.payload.begin() + 6, std::string("Exif\0\0", 6).begin())) {
      found.push_back(s.payload);
    }
  }
  return found;
}

// tag -> entries of IFD0 and the Exif IFD, walking at most the entries that fit.
std::multimap<unsigned, IfdEntry> exif_entries(const std::vector<uint8_t>& app1) {
  std::multimap<unsigned, IfdEntry> entries;
  const uint8_t* t = app1.data() + 6;
  const size_t size = app1.size() - 6;
  const bool big = t[0] == 'M';
  auto u16 = [&](size_t at) -> unsigned { return big ? t[at] << 8 | t[at + 1] : t[at + 1] << 8 | t[at]; };
  auto u32 = [&](size_t at) -> uint32_t {
    return big ? uint32_t{u16(at)} << 16 | u16(at + 2) : uint32_t{u16(at + 2)} << 16 | u16(at);
  };
  std::function<void(size_t)> walk = [&](size_t ifd) {
    if (ifd + 2 > size) return;
    for (size_t n = 0, at = ifd + 2; n < u16(ifd) && at + 12 <= size; ++n, at += 12) {
      IfdEntry e{u16(at + 2), u32(at + 4), 0};
      e.value = e.type == 3 && e.count == 1 ? u16(at + 8) : u32(at + 8);
      entries.emplace(u16(at), e);
      if (u16(at) == 0x8769) walk(e.value);
    }
  };
  walk(u32(4));
  return entries;
}

// --- The table ------------------------------------------------------------------------------

const std::string requests = "requests/";
const std::string tiny_gray = "conformance/baseline/32x32x8_grayscale.jpg";  // smaller than its rewrite
const std::string tiny_colour = "conformance/baseline/32x32x8_ycbcr.jpg";

using Check = std::function<void(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output)>;

struct Row {
  const char* what;
  std::string fixture;            // below tests/data
  std::vector<std::string> args;  // {script}, {dir}, {not_icc}, {in} and {out} are replaced
  int status;
  std::string message;    // a line standard error must hold; {x} replaced likewise
  Check check;            // on success: the output against the input
  bool in_place = false;  // the output file is the input file
  std::string script;     // the -scans file's text
};

// The coding rows use an input smaller than its rewrite, so the size rule is put to the test.
void larger_than_input(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
  EXPECT_GT(output.size(), input.size()) << "the input would have been kept";
}

Check honours_restart(const std::string& restart) {
  return [restart](const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
    larger_than_input(input, output);
    EXPECT_TRUE(is_lossless_rewrite(input, output));
    EXPECT_TRUE(has_restart_intervals(output, restart));
  };
}

Check has_scans(const std::string& expected) {
  return [expected](const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
    larger_than_input(input, output);
    EXPECT_TRUE(is_lossless_rewrite(input, output));
    std::string got;
    for (const ScanHeader& s : list_scans(output)) {
      for (int id : s.component_ids) got += std::to_string(id) + " ";
      got += ": " + std::to_string(s.Ss) + " " + std::to_string(s.Se) + " " + std::to_string(s.Ah) + " " +
             std::to_string(s.Al) + "; ";
    }
    EXPECT_EQ(got, expected);
  };
}

void is_arithmetic(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
  const ReadResult read = read_coefficient_image(output);
  ASSERT_TRUE(read.ok) << read.error_text;
  EXPECT_TRUE(read.image.arithmetic);
  larger_than_input(input, output);
  EXPECT_TRUE(is_lossless_arithmetic_rewrite(input, output));
}

// After -rotate 90 of the 44 x 20 picture: the Exif dimensions are the new frame's, typed
// LONG, and the Orientation tag is as it was.
void exif_describes_rotated_frame(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
  const auto before = exif_entries(exif_segments(input).at(0));
  const std::vector<std::vector<uint8_t>> after_segments = exif_segments(output);
  ASSERT_EQ(after_segments.size(), 1u);
  const auto after = exif_entries(after_segments[0]);
  ASSERT_EQ(after.count(0xA002), 1u);
  ASSERT_EQ(after.count(0xA003), 1u);
  EXPECT_EQ(after.find(0xA002)->second.value, 20u);
  EXPECT_EQ(after.find(0xA003)->second.value, 44u);
  EXPECT_EQ(after.find(0xA002)->second.type, 4u);
  EXPECT_EQ(after.find(0x0112)->second.value, before.find(0x0112)->second.value);
  EXPECT_EQ(list_segments(output).at(1).marker, 0xE0) << "the JFIF marker stays first";
}

// The IFD claims more entries than it holds: only the real SHORT/LONG dimensions change,
// the look-alike entries after them keep every byte.
void overlong_ifd_keeps_lookalikes(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
  const std::vector<uint8_t> before = exif_segments(input).at(0);
  const std::vector<uint8_t> after = exif_segments(output).at(0);
  ASSERT_EQ(before.size(), after.size());
  const size_t lookalikes = after.size() - 24;
  EXPECT_TRUE(std::equal(before.begin() + long(lookalikes), before.end(), after.begin() + long(lookalikes)));
  const auto entries = exif_entries(after);
  for (auto [tag, entry] : entries) {
    if ((tag == 0xA002 || tag == 0xA003) && entry.count == 1 && (entry.type == 3 || entry.type == 4)) {
      EXPECT_EQ(entry.value, tag == 0xA002 ? 20u : 44u);
    }
  }
}

size_t icc_chunks(const std::vector<uint8_t>& file) {
  size_t n = 0;
  for (const Segment& s : list_segments(file)) n += s.marker == 0xE2 ? 1 : 0;
  return n;
}

void one_component_without_icc(const std::vector<uint8_t>&, const std::vector<uint8_t>& output) {
  EXPECT_EQ(read_coefficient_image(output).image.components.size(), 1u);
  EXPECT_EQ(icc_chunks(output), 0u);
}

void one_component_with_icc(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
  EXPECT_EQ(read_coefficient_image(output).image.components.size(), 1u);
  EXPECT_EQ(icc_chunks(output), icc_chunks(input));
}

const std::vector<Row>& rows() {
  // clang-format off
  static const std::vector<Row> table = {
      // Coding requests are written even when the rewrite is larger than the input.
      {"restart rows", tiny_gray, {"-restart", "1"}, 0, "", honours_restart("1"), false, ""},
      {"restart blocks", tiny_gray, {"-restart", "3b"}, 0, "", honours_restart("3b"), false, ""},
      {"scan script", tiny_gray, {"-scans", "{script}"}, 0, "",
       has_scans("1 : 0 0 0 0; 1 : 1 5 0 0; 1 : 6 63 0 0; "), false, "0: 0 0 0 0; 0: 1 5 0 0; 0: 6 63 0 0;"},
      {"arithmetic", tiny_gray, {"-arithmetic"}, 0, "", is_arithmetic, false, ""},
      // Scripts that leave coefficients uncoded or unrefined.
      {"AC bands never sent", tiny_colour, {"-scans", "{script}"}, 1,
       "{program}: scan script leaves coefficients 1-63 of component 1 incompletely coded", nullptr, false,
       "0 1 2: 0 0 0 0; 0: 1 63 0 0;"},
      {"AC bit never refined", tiny_gray, {"-scans", "{script}"}, 1,
       "{program}: scan script leaves coefficients 6-63 of component 0 incompletely coded", nullptr, false,
       "0: 0 0 0 0; 0: 1 5 0 0; 0: 6 63 0 1;"},
      {"DC bit never refined", tiny_gray, {"-scans", "{script}"}, 1,
       "{program}: scan script leaves coefficient 0 of component 0 incompletely coded", nullptr, false,
       "0: 0 0 0 1; 0: 1 63 0 0;"},
      {"last coefficient never sent", tiny_gray, {"-scans", "{script}"}, 1,
       "{program}: scan script leaves coefficient 63 of component 0 incompletely coded", nullptr, false,
       "0: 0 0 0 0; 0: 1 62 0 0;"},
      // A damaged input is not replaced by its recovery.
      {"damaged input in place", requests + "stray_eoi.jpg", {}, 2,
       "{program}: {in} has corrupt data: left unchanged", nullptr, true, ""},
      // Files that are not what they claim.
      {"scan script is a directory", tiny_gray, {"-scans", "{dir}"}, 1,
       "Can't open scan definition file {dir}", nullptr, false, ""},
      {"ICC file is a directory", tiny_gray, {"-icc", "{dir}"}, 1,
       "{program}: can't open {dir}", nullptr, false, ""},
      {"ICC file is not a profile", tiny_gray, {"-icc", "{not_icc}"}, 1,
       "{program}: {not_icc} is not an ICC profile", nullptr, false, ""},
      // Kept metadata describes the new picture.
      {"Exif after JFIF, little-endian", requests + "exif_le.jpg", {"-copy", "all", "-rotate", "90"}, 0, "",
       exif_describes_rotated_frame, false, ""},
      {"Exif after JFIF, big-endian", requests + "exif_be.jpg", {"-copy", "all", "-rotate", "90"}, 0, "",
       exif_describes_rotated_frame, false, ""},
      {"Exif IFD longer than its entries", requests + "exif_overlong_ifd.jpg", {"-copy", "all", "-rotate", "90"}, 0,
       "", overlong_ifd_keeps_lookalikes, false, ""},
      {"grayscale drops a colour profile", requests + "icc_rgb.jpg", {"-grayscale", "-copy", "all"}, 0, "",
       one_component_without_icc, false, ""},
      {"grayscale keeps a GRAY profile", requests + "icc_gray.jpg", {"-grayscale", "-copy", "all"}, 0, "",
       one_component_with_icc, false, ""},
      {"grayscale keeps a GRAY profile in two chunks", requests + "icc_gray_two_chunks.jpg",
       {"-grayscale", "-copy", "all"}, 0, "", one_component_with_icc, false, ""},
  };
  // clang-format on
  return table;
}

std::string replace_all(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

TEST(RequestHonoured, EveryRowGivesWhatWasAskedOrRefusesBeforeWriting) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::vector<uint8_t> input = read_file(data_path(row.fixture));
    write_file(dir.file("in.jpg"), input);
    write_file(dir.file("script.txt"), std::vector<uint8_t>(row.script.begin(), row.script.end()));
    write_file(dir.file("not.icc"), std::vector<uint8_t>(300, 'x'));
    std::filesystem::create_directory(dir.file("folder"));
    const std::string output_name = row.in_place ? dir.file("in.jpg") : dir.file("out.jpg");
    const std::map<std::string, std::string> values = {{"{script}", dir.file("script.txt")},
                                                       {"{dir}", dir.file("folder")},
                                                       {"{not_icc}", dir.file("not.icc")},
                                                       {"{in}", dir.file("in.jpg")},
                                                       {"{program}", PLORVEX_QUELVIX}};

    std::vector<std::string> arguments;
    for (const std::string& a : row.args) arguments.push_back(replace_all(a, values));
    arguments.insert(arguments.end(), {"-outfile", output_name, dir.file("in.jpg")});
    const ToolRun run = run_quelvix(arguments);

    EXPECT_EQ(run.exit_status, row.status) << run.errors;
    if (!row.message.empty()) {
      EXPECT_NE(run.errors.find(replace_all(row.message, values) + "\n"), std::string::npos) << run.errors;
    }
    if (row.in_place) {
      EXPECT_EQ(read_file(dir.file("in.jpg")), input) << "the input must stay byte for byte";
    } else if (row.status == 1) {
      EXPECT_FALSE(std::filesystem::exists(output_name)) << "nothing may be written";
    } else {
      ASSERT_EQ(run.exit_status, 0) << run.errors;
      const std::vector<uint8_t> output = read_file(output_name);
      EXPECT_NE(output, input);
      row.check(input, output);
    }
  }
}

// The same damaged file written to another name still gives its recovery.
TEST(RequestHonoured, DamagedInputRecoveredIntoAnotherFile) {
  const ToolRun run = run_quelvix({data_path(requests + "stray_eoi.jpg")});
  EXPECT_EQ(run.exit_status, 2) << run.errors;
  EXPECT_TRUE(read_coefficient_image(run.output).ok);
}

// exiftool, when it is installed, reads the new dimensions from both byte orders.
TEST(RequestHonoured, ExiftoolSeesTheRotatedDimensions) {
#ifdef _WIN32
  GTEST_SKIP() << "exiftool, which reads the metadata back, is a program of this machine, not of Windows";
#endif
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
  for (const char* name : {"exif_le.jpg", "exif_be.jpg"}) {
    TempDir dir;
    const ToolRun run = run_quelvix(
        {"-copy", "all", "-rotate", "90", "-outfile", dir.file("out.jpg"), data_path(requests + name)});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const std::string command =
        "exiftool -s3 -n -ExifImageWidth -ExifImageHeight -Orientation '" + dir.file("out.jpg") + "'";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) text += buffer;
    EXPECT_EQ(text, "20\n44\n6\n") << name;
  }
}

}  // namespace
}  // namespace plorvex::test
