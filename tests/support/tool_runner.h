#pragma once

// Runs the built quelvix as a child process, the way a user does (tool_runner.cc on POSIX
// systems, tool_runner_windows.cc on Windows, which has no pseudo-terminals).

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace plorvex::test {

struct ToolRun {
  int exit_status = -1;         // -1 when the process did not exit normally
  int signal = 0;               // the signal that ended it, if any
  std::vector<uint8_t> output;  // standard output bytes
  std::string errors;           // standard error text
};

// Runs quelvix with the given arguments (not including the program name), feeding
// standard_input to it; extra_environment entries ("NAME=value") are added to ours. A run
// that lasts longer than five minutes is ended with SIGALRM (on Windows, terminated with the
// signal field holding 14, SIGALRM's number; a crash's exception code is its signal there).
ToolRun run_quelvix(const std::vector<std::string>& arguments,
                    const std::vector<uint8_t>& standard_input = {},
                    const std::vector<std::string>& extra_environment = {});

// Runs quelvix with standard output on a fresh pseudo-terminal and an empty standard input
// (or, with input_from_terminal, standard input on the same terminal, where Ctrl-D is
// typed at once); output holds what reached the terminal. Windows has no pseudo-terminals:
// there this and the next throw.
ToolRun run_quelvix_on_terminal(const std::vector<std::string>& arguments, bool input_from_terminal = false);

// Runs quelvix with standard error on a fresh pseudo-terminal (errors holds what reached it,
// each newline as the terminal shows it, "\r\n"), standard output on a pipe and an empty
// standard input.
ToolRun run_quelvix_with_errors_on_terminal(const std::vector<std::string>& arguments);

// A fresh directory below the system's temporary directory, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

#ifndef _WIN32
// Whether the running process pid holds a descriptor on a file in folder (false once it has
// ended).
bool holds_file_in(pid_t pid, const std::string& folder);
#endif

}  // namespace plorvex::test
