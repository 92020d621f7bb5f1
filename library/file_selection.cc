// Which files a collection run takes: the names given, and with recursion the JPEG files
// below the folders given.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "plorvex/collection.h"

namespace plorvex {

namespace {

using FileId = std::pair<dev_t, ino_t>;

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

FileOutcome problem(const std::string& path, const std::string& reason) {
  FileOutcome outcome;
  outcome.path = path;
  outcome.status = FileStatus::failed;
  outcome.reason = reason;
  return outcome;
}

// Writes straight into the caller's two vectors, which must outlive it. The seen sets last as long
// as the object, so duplicates are caught across all the names of a run.
class Walk {
 public:
  Walk(std::vector<std::string>& files, std::vector<FileOutcome>& problems)
      : files_(files), problems_(problems) {}

  void take_file(const std::string& path, const struct stat& st) {
    // Device and inode together identify a file, so a second path to it, a hard link included, is
    // dropped without a message and the first path met stays.
    if (seen_files_.insert({st.st_dev, st.st_ino}).second) files_.push_back(path);
  }

  // Entries in name order; symbolic links are not followed, so no link can make a loop,
  // and a folder met twice (a bind mount of its parent) is walked once.
  void folder(const std::string& path, const struct stat& st) {
    if (!seen_folders_.insert({st.st_dev, st.st_ino}).second) return;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      problems_.push_back(problem(path, std::strerror(errno)));
      return;
    }
    // The names are copied out and the folder closed before any descent, so nested folders do not
    // each hold a descriptor open.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    // "/" stays "/", while "photos" becomes "photos/".
    const std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
    for (const std::string& name : names) {
      const std::string child = prefix + name;
      struct stat child_st {};
      // lstat describes a link itself, which is neither folder nor regular file, so links fall
      // through both branches below without being reported.
      if (::lstat(child.c_str(), &child_st) != 0) {
        problems_.push_back(problem(child, std::strerror(errno)));
      } else if (S_ISDIR(child_st.st_mode)) {
        folder(child, child_st);
      } else if (S_ISREG(child_st.st_mode) && has_jpeg_extension(name)) {
        take_file(child, child_st);
      }
    }
  }

 private:
  std::vector<std::string>& files_;
  std::vector<FileOutcome>& problems_;
  std::set<FileId> seen_files_;
  std::set<FileId> seen_folders_;
};

}  // namespace

// Unlike entries met in a walk, the names given are followed through symbolic links and need no
// JPEG extension. A name that fails is added to problems and the loop goes on; the result keeps
// the order of the names.
std::vector<std::string> select_files(const std::vector<std::string>& names, bool recursive,
                                      std::vector<FileOutcome>& problems) {
  std::vector<std::string> files;
  Walk walk(files, problems);
  for (const std::string& name : names) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
      problems.push_back(problem(name, std::strerror(errno)));
    } else if (S_ISDIR(st.st_mode)) {
      if (recursive) {
        walk.folder(name, st);
      } else {
        problems.push_back(problem(name, "is a folder (-recursive walks folders)"));
      }
    } else if (S_ISREG(st.st_mode)) {
      walk.take_file(name, st);
    } else {
      problems.push_back(problem(name, "not a regular file"));
    }
  }
  return files;
}

}  // namespace plorvex
