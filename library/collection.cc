// One file of a collection rewritten in place: read, rewrite, decide, replace.

#include "plorvex/collection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "library/file_in_place.h"
#include "library/file_replacement.h"

namespace plorvex {

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole file; false (errno set) on a read error.
bool read_whole(int fd, uint64_t size, std::vector<uint8_t>& bytes) {
  bytes.resize(size);
  size_t held = 0;
  while (held < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + held, bytes.size() - held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;  // the file shrank while being read
    held += static_cast<size_t>(got);
  }
  bytes.resize(held);
  return true;
}

}  // namespace

FileOutcome rewrite_file_in_place(const std::string& path, const RewriteOptions& options, bool dry_run) {
  return rewrite_file_in_place_with(
      path, dry_run,
      [&](const std::vector<uint8_t>& input, const std::function<void(const std::string&)>& on_message) {
        RewriteOptions own = options;
        own.on_message = [&](const std::string& message) {
          on_message(message);
          if (options.on_message) options.on_message(message);
        };
        return rewrite(input, own);
      });
}

FileOutcome rewrite_file_in_place_with(const std::string& path, bool dry_run,
                                       const RewriteBytes& rewrite_bytes) {
  FileOutcome outcome;
  outcome.path = path;
  outcome.dry_run = dry_run;
  auto failed = [&](const std::string& reason) {
    outcome.status = FileStatus::failed;
    outcome.reason = reason;
    outcome.size_after = outcome.size_before;
    return outcome;
  };
  auto skipped = [&](const std::string& reason) {
    outcome.status = FileStatus::skipped;
    outcome.reason = reason;
    outcome.size_after = outcome.size_before;
    return outcome;
  };

  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failed("not a regular file");
  outcome.size_before = static_cast<uint64_t>(st.st_size);
  // Checked before the work, so that a file that cannot be replaced costs nothing.
  if (st.st_nlink > 1)
    return skipped(std::to_string(st.st_nlink) + " hard links, which replacing it would split");
  if (::access(path.c_str(), W_OK) != 0)
    return skipped(std::string("not writable (") + std::strerror(errno) + ")");

  std::vector<uint8_t> input;
  RewriteResult result;
  try {
    // A file that does not start like a JPEG file is not read whole (it may be huge): its
    // first bytes alone get the reader's message.
    uint8_t start[2] = {};
    const ssize_t got = ::pread(file.fd, start, sizeof start, 0);
    const bool jpeg_start = got == 2 && start[0] == 0xFF && start[1] == 0xD8;
    if (!read_whole(file.fd, jpeg_start ? outcome.size_before : std::min<uint64_t>(2, outcome.size_before),
                    input)) {
      return failed(std::strerror(errno));
    }
    if (jpeg_start) outcome.size_before = input.size();  // what was read, if the file changed
    result = rewrite_bytes(input, [&](const std::string& message) { outcome.messages.push_back(message); });
  } catch (const RewriteError& error) {
    return failed(error.what());
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  }

  // A damaged file's rewrite holds zeros where the file still has bytes the reader could
  // not use: replacing it would destroy them.
  if (result.warning_count != 0) {
    outcome.had_warnings = true;
    return skipped("damaged data (" + std::to_string(result.warning_count) +
                   (result.warning_count == 1 ? " warning" : " warnings") + "), left unchanged");
  }
  if (result.input_kept || result.output == input) {
    outcome.status = FileStatus::kept;
    outcome.size_after = outcome.size_before;
    return outcome;
  }
  outcome.size_after = result.output.size();
  if (!dry_run) {
    try {
      replace_file(path, result.output);
    } catch (const std::system_error& error) {
      return failed(std::string("can't replace the file: ") + error.what());
    }
  }
  outcome.status = FileStatus::rewritten;
  return outcome;
}

}  // namespace plorvex
