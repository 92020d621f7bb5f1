// Which files a collection run takes: the names given, and with recursion the JPEG files
// below the folders given.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <set>
#include <utility>

#include "plorvex/collection.h"

namespace plorvex {

namespace {

using FileId = std::pair<dev_t, ino_t>;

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

  void take_file(const std::string& path, const struct stat& st, size_t tree_length) {
    if (seen_files_.insert({st.st_dev, st.st_ino}).second)
      files_.push_back({path, tree_length, static_cast<uint64_t>(st.st_size)});
  }

  // Entries in name order; symbolic links are not followed, so no link can make a loop,
  // and a folder met twice (a bind mount of its parent) is walked once. A link is reported
  // whatever its name (it may stand for a folder of photos), anything else that is neither
  // folder nor regular file only with a JPEG file's name.
  void folder(const std::string& path, const struct stat& st, size_t tree_length) {
    if (!seen_folders_.insert({st.st_dev, st.st_ino}).second) return;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      problems_.push_back(unreadable_folder(path, errno));
      return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
    for (const std::string& name : names) {
      const std::string child = prefix + name;
      struct stat child_st {};
      if (::lstat(child.c_str(), &child_st) != 0) {
        problems_.push_back(problem(child, std::strerror(errno)));
      } else if (S_ISDIR(child_st.st_mode)) {
        folder(child, child_st, tree_length);
      } else if (S_ISLNK(child_st.st_mode)) {
        problems_.push_back(problem(child, "symbolic link, not followed", FileStatus::skipped));
      } else if (!has_jpeg_extension(name)) {
        continue;
      } else if (S_ISREG(child_st.st_mode)) {
        take_file(child, child_st, tree_length);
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
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
      problems.push_back(problem(name, std::strerror(errno)));
    } else if (S_ISDIR(st.st_mode)) {
      if (recursive) {
        walk.folder(name, st, name.size());
      } else {
        problems.push_back(problem(name, "is a folder (-recursive walks folders)"));
      }
    } else if (S_ISREG(st.st_mode)) {
      walk.take_file(name, st, std::string::npos);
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
