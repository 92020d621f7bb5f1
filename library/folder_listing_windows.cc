/*
 * Walks a folder with a system search and appends an entry for each name found. Links and devices
 * are recognized from the attributes the search returns, and other entries are opened through
 * state_of_path for their identity and kind. That call follows links, so the reparse point test
 * has to come before it.
 */
#include <cerrno>

#include "library/folder_listing.h"
#include "library/windows_calls.h"

namespace plorvex {

bool list_folder(const std::string& path, std::vector<FolderEntry>& entries) {
  // "photos" becomes "photos/", while a path that already ends in either separator is kept.
  const std::string prefix = !path.empty() && (path.back() == '/' || path.back() == '\\') ? path : path + "/";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(wide_name(prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // not even "." (a drive's root)
    errno_of_last_error();
    return false;
  }
  do {
    FolderEntry entry;
    entry.name = utf8_name(found.cFileName);
    // In a do-while loop, continue goes to the condition, so the search still moves on.
    if (entry.name == "." || entry.name == "..") continue;
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      entry.kind = EntryKind::link;  // a symbolic link or a junction: never followed
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      entry.kind = EntryKind::other;
    } else {
      // The identity (for files and folders met twice) needs the entry opened.
      const std::optional<FileState> state = state_of_path(prefix + entry.name);
      if (!state) {
        entry.error = errno;
      } else {
        entry.state = *state;
        entry.kind = state->folder    ? EntryKind::folder
                     : state->regular ? EntryKind::regular
                                      : EntryKind::other;
      }
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

}  // namespace plorvex
