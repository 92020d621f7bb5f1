#pragma once

// Helpers for the tool's tests: argument lists, scratch directories and captured runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/encode/compressor.h"
#include "support/tool_runner.h"
#include "tool/tool_exit.h"

namespace plorvex::test {

// A mutable argv built from strings; argv[0] is "quelvix".
class ArgList {
 public:
  explicit ArgList(const std::vector<std::string>& args) : storage_{"quelvix"} {
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& s : storage_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// A fresh directory removed with everything in it at the end of the test.
class ScratchDir {
 public:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& content) const;
  std::vector<std::string> entries() const;

 private:
  TempDir temp_;
  std::filesystem::path dir_{temp_.path()};
};

std::string read_text(const std::string& path);

// Runs body with standard error captured; returns the ToolExit status (or -1 when body
// returned normally) and the captured text.
template <class Body>
std::pair<int, std::string> run_capturing_stderr(Body body) {
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    body();
  } catch (const ToolExit& e) {
    status = e.status();
  } catch (...) {
    ADD_FAILURE() << "unexpected exception; captured: " << testing::internal::GetCapturedStderr();
    throw;
  }
  return {status, testing::internal::GetCapturedStderr()};
}

// A Compressor with an error manager and a memory manager only, enough for switch parsing
// and scan-script reading.
struct BareCompressor {
  BareCompressor() {
    c.error_manager = init_error_manager(&errors);
    init_memory_manager(c);
  }
  ~BareCompressor() { destroy_codec(c); }
  ErrorManager errors;
  Compressor c;
};

// The usage text for program name "quelvix", byte for byte.
extern const char* const expected_usage;
// What --help shows after the usage text.
extern const char* const expected_further_switches;
// The same for another program name.
std::string usage_for(const std::string& program_name);

}  // namespace plorvex::test
