// A file opened for a rewrite in place on Windows. The folders below the one the walk began
// at are looked at one by one and refused when one has become a link (a junction or a
// symbolic link) since; the file is opened without following a link and shared with the
// replacement that will take its name.

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "library/in_place_file.h"
#include "library/in_place_path.h"
#include "library/windows_calls.h"

namespace plorvex {

namespace {

[[noreturn]] void fail(int error_number) { throw std::system_error(error_number, std::generic_category()); }

std::string joined(const std::string& folder, const std::string& name) {
  return !folder.empty() && (folder.back() == '/' || folder.back() == '\\') ? folder + name
                                                                            : folder + "/" + name;
}

// The file's state without following a link.
bool state_of_entry(const std::string& path, FileState& state, bool& is_link) {
  const HANDLE handle = CreateFileW(
      wide_name(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno_of_last_error();
    return false;
  }
  const bool known = state_of_handle(handle, state);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  is_link = known && GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  CloseHandle(handle);
  return known;
}

// Whether this process may add a file to the folder, as the replacement will: the system's
// own check of the folder's access list against the process's token, which creates nothing
// (a dry run must leave the folder as it is). When it cannot be asked, the replacement tells.
bool may_add_file(std::string folder) {
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';  // "C:" alone is the drive's current folder
  const std::wstring name = wide_name(folder);
  constexpr SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  GetFileSecurityW(name.c_str(), parts, nullptr, 0, &size);
  if (size == 0) return true;
  std::vector<uint8_t> descriptor(size);
  if (!GetFileSecurityW(name.c_str(), parts, descriptor.data(), size, &size)) return true;
  HANDLE process_token = nullptr, token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process_token)) return true;
  const bool duplicated = DuplicateToken(process_token, SecurityImpersonation, &token);
  CloseHandle(process_token);
  if (!duplicated) return true;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges, granted = 0;
  BOOL allowed = TRUE;
  const bool asked = AccessCheck(descriptor.data(), token, FILE_ADD_FILE, &mapping, &privileges,
                                 &privileges_size, &granted, &allowed);
  CloseHandle(token);
  return !asked || allowed;
}

}  // namespace

InPlaceFile::InPlaceFile(const std::string& path, size_t tree_length) {
  const InPlacePath split = split_in_place_path(path, tree_length, "/\\");
  if (split.name.empty()) throw InPlaceSkip("not a regular file");
  name_ = split.name;
  folder_path_ = split.tree;
  for (const std::string& part : split.folders) {
    folder_path_ = joined(folder_path_, part);
    FileState folder;
    bool is_link = false;
    if (!state_of_entry(folder_path_, folder, is_link)) fail(errno);
    // A folder of the walk that is now a link (or no folder) is no longer the one walked.
    if (is_link || !folder.folder) throw InPlaceSkip("changed during the run: left unchanged");
  }

  const std::string file = joined(folder_path_, name_);
  bool is_link = false;
  FileState before;
  if (!state_of_entry(file, before, is_link)) fail(errno);
  if (is_link) throw InPlaceSkip("symbolic link, not followed");
  if (!before.regular) throw InPlaceSkip("not a regular file");
  const HANDLE handle = CreateFileW(wide_name(file).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(errno_of_last_error());
  if (!state_of_handle(handle, opened_)) {
    const int error = errno;
    CloseHandle(handle);
    fail(error);
  }
  if (!opened_.regular) {
    CloseHandle(handle);
    throw InPlaceSkip(opened_.folder ? "not a regular file" : "symbolic link, not followed");
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd_ < 0) {
    CloseHandle(handle);
    fail(EMFILE);
  }
}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) _close(fd_);
}

std::string InPlaceFile::why_not_replaceable() const {
  if (opened_.links > 1) return std::to_string(opened_.links) + " hard links, which replacing it would split";
  const DWORD attributes = GetFileAttributesW(wide_name(joined(folder_path_, name_)).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return std::string("not writable (") + std::strerror(EACCES) + ")";
  if (!may_add_file(folder_path_)) return "folder not writable";
  return {};
}

bool InPlaceFile::unchanged() const {
  FileState now;
  bool is_link = false;
  return state_of_entry(joined(folder_path_, name_), now, is_link) && !is_link && now.same_state(opened_);
}

std::unique_ptr<FileReplacement> InPlaceFile::replacement() const {
  return std::make_unique<FileReplacement>(folder_fd_, folder_path_, name_, fd_, opened_);
}

}  // namespace plorvex
