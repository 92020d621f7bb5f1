// Files that hold more than one picture (tests/data/multipicture, made by
// make_multipicture_fixtures.py): with -copy all everything after the primary's EOI is kept,
// the multi-picture index and the XMP container lengths describe the new file (as exiftool
// reads them), a gain map is rewritten losslessly or transformed with its primary, and
// whatever follows the images is byte for byte the input's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

std::string command_output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

bool have_exiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

std::vector<std::string> split(const std::string& words) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < words.size()) {
    const size_t end = std::min(words.find(' ', at), words.size());
    if (end > at) out.push_back(words.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

// exiftool's values of the tags a check reads, in one run: each tag's values, one per line
// ("-a": every occurrence).
std::map<std::string, std::string> tag_values(const std::string& file) {
  std::map<std::string, std::string> values;
  const std::string text = command_output(
      "exiftool -a -s -n -Warning -DirectoryItemMime -DirectoryItemSemantic -DirectoryItemLength "
      "-MicroVideoOffset '" +
      file + "'");
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, line.find(' '));
    values[name] += line.substr(colon + 3) + "\n";
  }
  return values;
}

// Bytes after the first EOI marker that follows the first SOS: the fixtures' primaries have
// one scan, whose data holds no unstuffed 0xFF 0xD9.
std::vector<uint8_t> after_primary(const std::vector<uint8_t>& jpeg) {
  const uint8_t sos[2] = {0xFF, 0xDA}, eoi[2] = {0xFF, 0xD9};
  auto at = std::search(jpeg.begin(), jpeg.end(), sos, sos + 2);
  at = std::search(at, jpeg.end(), eoi, eoi + 2);
  return at == jpeg.end() ? std::vector<uint8_t>{} : std::vector<uint8_t>(at + 2, jpeg.end());
}

// The image the index locates second; without an index, the XMP container's second item
// when it is a JPEG image (it follows the primary at once, and the primary's item has no
// length).
std::vector<uint8_t> second_image(const std::string& file) {
  const std::string bytes = command_output("exiftool -b -MPImage2 '" + file + "'");
  if (!bytes.empty()) return {bytes.begin(), bytes.end()};
  std::map<std::string, std::string> tags = tag_values(file);
  const std::vector<std::string> mimes = split_lines(tags["DirectoryItemMime"]);
  const std::vector<std::string> lengths = split_lines(tags["DirectoryItemLength"]);
  if (mimes.size() < 2 || mimes[1] != "image/jpeg" || lengths.empty()) return {};
  std::vector<uint8_t> rest = after_primary(read_file(file));
  rest.resize(std::min<size_t>(rest.size(), std::stoul(lengths[0])));
  return rest;
}

// What follows the images an index locates (a video, a trailer, unknown bytes): the bytes
// after the primary, less the second image where there is one.
std::vector<uint8_t> after_images(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& second) {
  std::vector<uint8_t> rest = after_primary(jpeg);
  if (!second.empty() && rest.size() >= second.size() &&
      std::equal(second.begin(), second.end(), rest.begin()))
    rest.erase(rest.begin(), rest.begin() + static_cast<long>(second.size()));
  return rest;
}

struct Case {
  const char* fixture;
  const char* switches;
  int status;
  // The switches that turn the input's gain map alone into the output's ("-" for no rewrite
  // check of the second image: there is none, or it was dropped).
  const char* second_switches;
};

const Case cases[] = {
    {"mpf_gain_map", "-copy all", 0, ""},
    {"hdr_gain_map", "-copy all", 0, ""},
    {"motion_photo", "-copy all", 0, "-"},
    {"hdr_motion_photo", "-copy all", 0, ""},
    {"own_trailer", "-copy all", 0, ""},
    {"unknown_tail", "-copy all", 0, "-"},
    {"damaged_gain_map", "-copy all", 2, "-"},
    {"hdr_motion_photo", "-copy all -rotate 90", 0, "-rotate 90"},
    {"hdr_gain_map", "-copy all -crop 64x64+16+16", 0, "-crop 32x32+8+8"},
    // The crop scaled to 16x16+4+4, off the map's block grid: moved to it as a crop is.
    {"quarter_gain_map", "-copy all -crop 64x64+16+16", 0, "-crop 16x16+4+4"},
    {"depth_map", "-copy all", 0, ""},
    {"depth_map", "-copy all -rotate 90", 0, "-rotate 90"},
    {"quarter_gain_map", "-copy all -rotate 270 -crop 60x100+20+30", 0, "-rotate 270 -crop 16x29+4+4"},
    {"mpf_gain_map", "-copy all -flip vertical -trim", 0, "-flip vertical -trim"},
    {"turned_gain_map", "-copy all -autorotate", 0, "-rotate 90 -trim"},
    {"hdr_gain_map", "-copy all -icc PROFILE", 0, ""},
    // The script names the primary's three components: the gray map is coded without it.
    {"hdr_gain_map", "-copy all -scans SCRIPT -rotate 90", 0, "-rotate 90"},
    {"odd_gain_map", "-copy all -rotate 90", 1, "-"},
    {"odd_gain_map", "-copy all", 0, ""},
    {"hdr_motion_photo", "-copy comments", 0, "-"},
};

class MultiPicture : public ::testing::TestWithParam<Case> {};

TEST_P(MultiPicture, TailsIndexesAndGainMapsFollowThePrimary) {
  const bool exiftool = have_exiftool();
  {
    const Case& c = GetParam();
    const std::string name = std::string("multipicture/") + c.fixture + ".jpg";
    SCOPED_TRACE(name + " " + c.switches);
    TempDir dir;
    const std::string out = dir.file("out.jpg");
    std::vector<std::string> arguments = split(c.switches);
    write_file(dir.file("p.icc"), make_icc_profile(200));
    std::replace(arguments.begin(), arguments.end(), std::string("PROFILE"), dir.file("p.icc"));
    const std::string script = "0 1 2: 0 63 0 0;\n";
    write_file(dir.file("scans.txt"), std::vector<uint8_t>(script.begin(), script.end()));
    std::replace(arguments.begin(), arguments.end(), std::string("SCRIPT"), dir.file("scans.txt"));
    arguments.insert(arguments.end(), {"-outfile", out, data_path(name)});
    const ToolRun run = run_quelvix(arguments);
    ASSERT_EQ(run.exit_status, c.status) << run.errors;
    if (c.status == 1) {
      EXPECT_NE(run.errors.find("secondary image 2"), std::string::npos) << run.errors;
      EXPECT_FALSE(std::ifstream(out).good()) << "a refused rewrite wrote its output";
      return;
    }
    const std::vector<uint8_t> input = read_file(data_path(name));
    const std::vector<uint8_t> output = read_file(out);
    const bool all = std::string(c.switches).find("-copy all") != std::string::npos;
    const bool turned =
        std::string(c.switches).find("-icc") == std::string::npos && split(c.switches).size() > 2;
    if (!turned) {
      EXPECT_TRUE(is_lossless_rewrite(input, output));
    }
    if (!all) {
      EXPECT_TRUE(after_primary(output).empty()) << "the tail is dropped with the markers";
      return;
    }
    if (!exiftool) GTEST_SKIP() << "exiftool is not installed";
    std::map<std::string, std::string> tags = tag_values(out);
    // The test profile is a header and patterned bytes, whose tag table exiftool rejects.
    std::string& warnings = tags["Warning"];
    if (warnings.rfind("Bad ICC_Profile table", 0) == 0) warnings.erase(0, warnings.find('\n') + 1);
    EXPECT_EQ(warnings, "");
    const std::vector<uint8_t> second_in = second_image(data_path(name));
    const std::vector<uint8_t> second_out = second_image(out);
    EXPECT_EQ(second_in.empty(), second_out.empty());
    EXPECT_EQ(after_images(input, second_in), after_images(output, second_out)) << "the tail changed";
    if (std::string(c.second_switches) != "-") {
      // The same transform applied to the gain map alone gives the output's gain map.
      std::vector<std::string> alone = split(std::string("-copy all ") + c.second_switches);
      TempDir gain;
      write_file(gain.file("in.jpg"), second_in);
      alone.insert(alone.end(), {"-outfile", gain.file("out.jpg"), gain.file("in.jpg")});
      ASSERT_EQ(run_quelvix(alone).exit_status, 0);
      const ReadResult expected = read_coefficient_image(read_file(gain.file("out.jpg")));
      const ReadResult actual = read_coefficient_image(second_out);
      ASSERT_TRUE(expected.ok && actual.ok) << actual.error_text;
      EXPECT_TRUE(same_coefficients(expected.image, actual.image));
      if (!turned) {
        EXPECT_TRUE(is_lossless_rewrite(second_in, second_out)) << "the gain map";
      }
      // The fixtures' gain maps have the primary's proportions in both directions, so the
      // size ratio survives any transform, to within one block of the gray map where a
      // crop moves to its grid.
      const ReadResult primary_in = read_coefficient_image(input);
      const ReadResult primary_out = read_coefficient_image(output);
      const ReadResult gain_in = read_coefficient_image(second_in);
      ASSERT_TRUE(primary_in.ok && primary_out.ok && gain_in.ok);
      const auto off_by = [](uint64_t a, uint64_t b) { return a > b ? a - b : b - a; };
      EXPECT_LT(off_by(uint64_t{primary_out.image.width} * gain_in.image.width,
                       uint64_t{actual.image.width} * primary_in.image.width),
                uint64_t{8} * primary_in.image.width);
      EXPECT_LT(off_by(uint64_t{primary_out.image.height} * gain_in.image.height,
                       uint64_t{actual.image.height} * primary_in.image.height),
                uint64_t{8} * primary_in.image.height);
      if (!turned) {
        EXPECT_LT(second_out.size(), second_in.size()) << "the gain map was not made smaller";
      }
    }
    // Each container length matches the bytes it describes: the gain map's is the second
    // image's size, the video's the offset from the end at which the input's video stands.
    const std::string offset = tags["MicroVideoOffset"];
    std::string expected_lengths;
    for (const std::string& semantic : split_lines(tags["DirectoryItemSemantic"])) {
      if (semantic == "GainMap" || semantic == "Depth") {
        expected_lengths += std::to_string(second_out.size()) + "\n";
      }
      if (semantic == "MotionPhoto") expected_lengths += offset;
    }
    EXPECT_EQ(tags["DirectoryItemLength"], expected_lengths);
    if (!offset.empty()) {
      const size_t video = std::stoul(offset);
      ASSERT_LE(video, output.size());
      EXPECT_TRUE(std::equal(output.end() - static_cast<long>(video), output.end(),
                             input.end() - static_cast<long>(video)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MultiPicture, ::testing::ValuesIn(cases), [](const auto& info) {
  std::string name = std::string(info.param.fixture) + info.param.switches;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// In place, the default keeps every image and what follows them, and the report line says
// what the secondary images gave; a gain map that cannot follow a rotation leaves its file
// unchanged, skipped with the reason.
TEST(MultiPictureInPlace, KeepsEverythingAndReportsTheSecondarySaving) {
  TempDir dir;
  const std::vector<uint8_t> photo = read_file(data_path("multipicture/hdr_motion_photo.jpg"));
  const std::vector<uint8_t> odd = read_file(data_path("multipicture/odd_gain_map.jpg"));
  write_file(dir.file("photo.jpg"), photo);
  write_file(dir.file("odd.jpg"), odd);

  const ToolRun shrink = run_quelvix({"-inplace", dir.file("photo.jpg")});
  ASSERT_EQ(shrink.exit_status, 0) << shrink.errors;
  const std::string text(shrink.output.begin(), shrink.output.end());
  const size_t at = text.find("(secondary images: -");
  ASSERT_NE(at, std::string::npos) << text;
  const size_t saved = std::stoul(text.substr(at + 20));
  const std::vector<uint8_t> shrunk = read_file(dir.file("photo.jpg"));
  EXPECT_TRUE(is_lossless_rewrite(photo, shrunk));
  // All that the tail lost is what the line says the gain map gave.
  EXPECT_EQ(after_primary(shrunk).size() + saved, after_primary(photo).size()) << text;

  const ToolRun turn = run_quelvix({"-inplace", "-rotate", "90", dir.file("odd.jpg")});
  EXPECT_EQ(turn.exit_status, 0) << turn.errors;
  const std::string report(turn.output.begin(), turn.output.end());
  EXPECT_NE(report.find("skipped: secondary image 2 at byte"), std::string::npos) << report;
  EXPECT_EQ(read_file(dir.file("odd.jpg")), odd);
}

}  // namespace
}  // namespace plorvex::test
