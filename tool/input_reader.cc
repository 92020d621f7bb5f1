#include "tool/input_reader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "codec/common/markers.h"
#include "library/file_state.h"
#include "metadata/marker_copy.h"
#include "tool/tool_exit.h"

namespace plorvex {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void icc_failure(const ToolSettings& settings, const char* format, const char* file_name) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::fprintf(stderr, format, settings.program_name, file_name);
#pragma GCC diagnostic pop
  throw ToolExit(1);
}

[[noreturn]] void allocation_failure(const ToolSettings& settings) {
  std::fprintf(stderr, "%s: memory allocation failure\n", settings.program_name);
  throw ToolExit(1);
}

// An input past what the memory limit can hold: the same message, with the figures.
[[noreturn]] void input_over_limit(const ToolSettings& settings, uint64_t memory_limit) {
  std::fprintf(stderr, "%s: memory allocation failure: %s\n", settings.program_name,
               input_over_limit_reason(memory_limit).c_str());
  throw ToolExit(1);
}

bool starts_with_soi(const std::vector<uint8_t>& bytes) {
  return bytes[0] == marker_prefix && bytes[1] == marker_soi;
}

// After the first step of a JPEG file: a regular file's size is known, and room for all of
// it at once spares the copies of a growing buffer and the freed blocks they leave in the
// heap. (Only then, so that a huge file that is no JPEG file is refused as before.) The size
// is the system's 64-bit one: the C runtime's stat holds only 31 bits on Windows.
void reserve_for_the_rest(const ToolSettings& settings, std::FILE* in, std::vector<uint8_t>& buffer,
                          uint64_t memory_limit) {
  const std::optional<FileState> state = state_of_stream(in);
  if (!state || !state->regular || state->size == 0) return;
  uint64_t expected = state->size;
  if (memory_limit != 0) expected = std::min(expected, memory_limit * input_limit_factor);
  try {
    buffer.reserve(static_cast<size_t>(expected) + input_read_step);
  } catch (const std::bad_alloc&) {
    allocation_failure(settings);
  } catch (const std::length_error&) {
    allocation_failure(settings);
  }
}

}  // namespace

std::vector<uint8_t> read_whole_input(const ToolSettings& settings, std::FILE* in, const char* file_name,
                                      uint64_t memory_limit) {
  std::vector<uint8_t> buffer;
  size_t held = 0;
  for (;;) {
    try {
      buffer.resize(held + input_read_step);
    } catch (const std::bad_alloc&) {
      allocation_failure(settings);
    }
    const size_t got = std::fread(buffer.data() + held, 1, input_read_step, in);
    held += got;
    if (memory_limit != 0 && held > memory_limit * input_limit_factor)
      input_over_limit(settings, memory_limit);
    if (held >= 2 && !starts_with_soi(buffer)) break;
    if (held == input_read_step && got == input_read_step)
      reserve_for_the_rest(settings, in, buffer, memory_limit);
    if (got < input_read_step) {
      if (std::ferror(in)) {
        if (file_name != nullptr) {
          std::fprintf(stderr, "%s: can't read from %s\n", settings.program_name, file_name);
        } else {
          std::fprintf(stderr, "%s: can't read from stdin\n", settings.program_name);
        }
      }
      break;
    }
  }
  buffer.resize(held);
  return buffer;
}

std::vector<uint8_t> read_icc_file(const ToolSettings& settings, const char* file_name) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name, "rb"));
  // A directory opens like a file and seeks to a meaningless size; it is no profile file.
  const std::optional<FileState> state = file ? state_of_stream(file.get()) : std::nullopt;
  if (!state || state->folder) icc_failure(settings, "%s: can't open %s\n", file_name);
  // The system's 64-bit size first: past 2 GiB ftell's long fails on Windows and 32-bit machines.
  if (state->regular && state->size > icc_max_profile_size) {
    icc_failure(settings, "%s: ICC profile %s is too large to embed\n", file_name);
  }
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  if (size < 1 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    icc_failure(settings, "%s: can't determine size of %s\n", file_name);
  }
  // One-byte sequence numbers cannot number more chunks; refuse before anything is written.
  if (static_cast<uint64_t>(size) > icc_max_profile_size) {
    icc_failure(settings, "%s: ICC profile %s is too large to embed\n", file_name);
  }
  std::vector<uint8_t> profile;
  try {
    profile.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: can't allocate memory for ICC profile\n", settings.program_name);
    throw ToolExit(1);
  }
  if (std::fread(profile.data(), 1, profile.size(), file.get()) < profile.size()) {
    icc_failure(settings, "%s: can't read ICC profile from %s\n", file_name);
  }
  // Viewers reject a file whose profile is garbage; refuse it before anything is written.
  if (!is_icc_profile(profile.data(), profile.size())) {
    icc_failure(settings, "%s: %s is not an ICC profile\n", file_name);
  }
  return profile;
}

}  // namespace plorvex
