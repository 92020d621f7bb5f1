#pragma once

// The entries of a folder, each as it is and not as a link makes it look: what the walk of a
// collection needs. Each system has its own implementation file (folder_listing.cc,
// folder_listing_windows.cc).

#include <string>
#include <vector>

#include "library/file_state.h"

namespace plorvex {

enum class EntryKind { folder, link, regular, other };

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
  FileState state;  // of a folder or a regular file
  int error = 0;    // errno's value when the entry could not be looked at
};

// Every entry but "." and ".."; false (errno set) when the folder cannot be read.
bool list_folder(const std::string& path, std::vector<FolderEntry>& entries);

}  // namespace plorvex
