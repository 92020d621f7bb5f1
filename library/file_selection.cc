// Which files a collection run takes: the names given, and with recursion the JPEG files
// below the folders given.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <set>
#include <utility>

#include "library/folder_listing.h"
#include "library/path_separators.h"
#include "plorvex/collection.h"

namespace plorvex {

namespace {

using FileId = std::pair<uint64_t, uint64_t>;

// The last dot decides, and a dot in first place does not count: "a.b.JPG" is taken, ".jpg" is
// not. Only ASCII letters are folded, so the locale has no influence.
bool has_jpeg_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& ch : extension) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "jfif";
}

FileOutcome problem(const std::string& path, const std::string& reason,
                    FileStatus status = FileStatus::failed) {
  FileOutcome outcome;
  outcome.path = path;
  outcome.status = status;
  outcome.reason = reason;
  return outcome;
}

FileOutcome unreadable_folder(const std::string& path, int error_number) {
  FileOutcome outcome = problem(path, std::string("can't read the folder: ") + std::strerror(error_number));
  outcome.is_folder = true;
  return outcome;
}

class Walk {
 public:
  Walk(std::vector<SelectedFile>& files, std::vector<FileOutcome>& problems)
      : files_(files), problems_(problems) {}

  void take_file(const std::string& path, const FileState& state, size_t tree_length) {
    if (seen_files_.insert({state.volume, state.index}).second)
      files_.push_back({path, tree_length, state.size});
  }

  // Entries in name order; symbolic links are not followed, so no link can make a loop,
  // and a folder met twice (a bind mount of its parent) is walked once. A link is reported
  // whatever its name (it may stand for a folder of photos), anything else that is neither
  // folder nor regular file only with a JPEG file's name.
  void folder(const std::string& path, const FileState& state, size_t tree_length) {
    if (!seen_folders_.insert({state.volume, state.index}).second) return;
    std::vector<FolderEntry> entries;
    if (!list_folder(path, entries)) {
      problems_.push_back(unreadable_folder(path, errno));
      return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& entry : entries) {
      const std::string child = joined_path(path, entry.name);
      if (entry.error != 0) {
        problems_.push_back(problem(child, std::strerror(entry.error)));
      } else if (entry.kind == EntryKind::folder) {
        folder(child, entry.state, tree_length);
      } else if (entry.kind == EntryKind::link) {
        problems_.push_back(problem(child, "symbolic link, not followed", FileStatus::skipped));
      } else if (!has_jpeg_extension(entry.name)) {
        continue;
      } else if (entry.kind == EntryKind::regular) {
        take_file(child, entry.state, tree_length);
      } else {
        problems_.push_back(problem(child, "not a regular file", FileStatus::skipped));
      }
    }
  }

 private:
  std::vector<SelectedFile>& files_;
  std::vector<FileOutcome>& problems_;
  std::set<FileId> seen_files_;
  std::set<FileId> seen_folders_;
};

}  // namespace

std::vector<SelectedFile> select_files(const std::vector<std::string>& names, bool recursive,
                                       std::vector<FileOutcome>& problems) {
  std::vector<SelectedFile> files;
  Walk walk(files, problems);
  for (const std::string& name : names) {
    const std::optional<FileState> state = state_of_path(name);
    if (!state) {
      problems.push_back(problem(name, std::strerror(errno)));
    } else if (state->folder) {
      if (recursive) {
        walk.folder(name, *state, name.size());
      } else {
        problems.push_back(problem(name, "is a folder (-recursive walks folders)"));
      }
    } else if (state->regular) {
      walk.take_file(name, *state, std::string::npos);
    } else {
      problems.push_back(problem(name, "not a regular file"));
    }
  }
  return files;
}

std::vector<size_t> largest_first(const std::vector<SelectedFile>& files) {
  std::vector<size_t> order(files.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return files[a].size > files[b].size; });
  return order;
}

}  // namespace plorvex
