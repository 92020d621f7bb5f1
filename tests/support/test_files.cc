/*
 * Finds and reads images below the test data folder, builds synthetic ICC profiles and turns file
 * names into test names. Listed names stay relative to that folder, so they need data_path before
 * they can be opened.
 */
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace plorvex::test {

std::string data_path(const std::string& name) { return std::string(PLORVEX_TEST_DATA) + "/" + name; }

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_jpeg_files(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(data_path(folder), error)) {
    if (entry.path().extension() == ".jpg") names.push_back(folder + "/" + entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting keeps the list the same between runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> rewritable_jpeg_files(std::initializer_list<const char*> folders) {
  std::vector<std::string> names;
  for (const char* folder : folders) {
    for (const std::string& name : list_jpeg_files(folder)) {
      if (name.find("x12_") == std::string::npos && name.find("_dnl") == std::string::npos)
        names.push_back(name);
    }
  }
  return names;
}

std::vector<uint8_t> make_icc_profile(size_t size, const char* colour_space) {
  std::vector<uint8_t> profile(std::max<size_t>(size, 128));
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 31 + 7);
  // The size fills the first four bytes, most significant first: 300 becomes 0, 0, 1, 44.
  for (int i = 0; i < 4; ++i) profile[i] = static_cast<uint8_t>(profile.size() >> (24 - 8 * i));
  std::copy(colour_space, colour_space + 4, profile.begin() + 16);
  const char signature[] = "acsp";
  std::copy(signature, signature + 4, profile.begin() + 36);
  return profile;
}

std::string file_test_name(const std::string& file, const std::string& label) {
  std::string name = file;
  if (name.rfind("conformance/", 0) == 0) name = name.substr(std::string("conformance/").size());
  // Cuts the four characters of ".jpg", so the name must be at least that long:
  // "conformance/a-b.jpg" with label "x" ends as "a_b_x".
  name = name.substr(0, name.size() - 4) + "_" + label;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace plorvex::test
