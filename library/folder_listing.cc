/*
 * Lists a folder in two passes: it gathers the names and closes the directory, then looks at each
 * name with lstat, which reports a link as itself. An entry whose lstat fails stays in the list
 * with its errno.
 */
#include "library/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "library/posix_file_state.h"

namespace plorvex {

bool list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // Both "photos" and "photos/" give "photos/a.jpg", and the root gives "/a.jpg".
  const std::string prefix = !path.empty() && path.back() == '/' ? path : path + "/";
  for (const std::string& name : names) {
    FolderEntry entry;
    entry.name = name;
    struct stat st {};
    if (::lstat((prefix + name).c_str(), &st) != 0) {
      entry.error = errno;
    } else {
      entry.state = file_state_of(st);
      entry.kind = S_ISDIR(st.st_mode)   ? EntryKind::folder
                   : S_ISLNK(st.st_mode) ? EntryKind::link
                   : S_ISREG(st.st_mode) ? EntryKind::regular
                                         : EntryKind::other;
    }
    // Appended: what entries held before the call stays.
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace plorvex
