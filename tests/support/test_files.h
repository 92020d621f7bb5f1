#pragma once

// Helpers for tests: reading files of the test data folder.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace plorvex::test {

// Full path of a file below tests/data.
std::string data_path(const std::string& name);
// The whole file; fails the current test when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);

// Names ("folder/file.jpg", relative to tests/data) of the .jpg files in a folder below
// tests/data, sorted.
std::vector<std::string> list_jpeg_files(const std::string& folder);
// The files of list_jpeg_files for each folder in turn that the tool rewrites: not the 12-bit
// ones nor those whose height comes in a DNL segment, which it refuses.
std::vector<std::string> rewritable_jpeg_files(std::initializer_list<const char*> folders);

// A test name for a test data file and a label: the file's name below tests/data without
// "conformance/" and ".jpg", an underscore and the label, every other character made '_'.
std::string file_test_name(const std::string& file, const std::string& label);

// An ICC profile of size bytes (at least 128): a header with its size, the colour space
// (four characters, such as "RGB " or "GRAY") and the "acsp" signature, then patterned bytes.
std::vector<uint8_t> make_icc_profile(size_t size, const char* colour_space = "RGB ");

}  // namespace plorvex::test
