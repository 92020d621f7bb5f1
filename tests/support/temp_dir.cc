/*
 * Creates a randomly named directory with access for its owner alone, deletes it when the object
 * goes, and writes byte vectors to files.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/tool_runner.h"

namespace plorvex::test {

TempDir::TempDir() {
  // A fresh name each try: a directory that exists already is someone else's.
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "plorvex-test-";
    for (int i = 0; i < 8; ++i) name += letters[random() % letters.size()];
    const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
    // A name already taken gives false and leads to another try; other errors throw at once.
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace);
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no fresh temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps Windows from writing each newline byte as two bytes.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace plorvex::test
