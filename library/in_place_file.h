#pragma once

// A file opened for a rewrite in place, so that what is replaced is what was read: the folders
// below the one the walk began at are opened one by one without following symbolic links,
// the file itself too, without waiting on a FIFO; its state when opened is what the
// replacement later checks the name against.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "library/file_replacement.h"

namespace plorvex {

// The file is left alone for a reason that is no error ("symbolic link, not followed",
// "not a regular file", "folder not writable", ...).
class InPlaceSkip : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class InPlaceFile {
 public:
  // tree_length: how many leading bytes of path name the folder the walk began at, which is
  // opened as named (links and all); std::string::npos: the folder part of path. Throws
  // InPlaceSkip, or std::system_error when the file cannot be opened.
  InPlaceFile(const std::string& path, size_t tree_length);
  ~InPlaceFile();
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  int descriptor() const { return fd_; }
  // The file as opened: identity, size, times.
  const FileState& opened() const { return opened_; }
  // Why the file cannot be replaced (several hard links, not writable, its folder not
  // writable), or nothing; asked before the work, so that such a file costs nothing.
  std::string why_not_replaceable() const;
  // Whether the name still holds the file as it was opened.
  bool unchanged() const;
  // The replacement of the file opened, which commit() refuses when it has changed.
  std::unique_ptr<FileReplacement> replacement() const;

 private:
  std::string folder_path_;
  std::string name_;
  int folder_fd_ = -1;
  int fd_ = -1;
  FileState opened_;
};

}  // namespace plorvex
