#include "support/tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace plorvex::test {

namespace {

constexpr unsigned tool_time_limit_seconds = 300;

// The -1 left behind is what the polling loops test for. It also makes a second call harmless,
// when the system may have reused the number.
void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The argument vector of the built tool: its path, then the arguments.
class ToolArguments {
 public:
  explicit ToolArguments(const std::vector<std::string>& arguments) : strings_{PLORVEX_QUELVIX} {
    strings_.insert(strings_.end(), arguments.begin(), arguments.end());
    // Pointers are taken only after the last insertion, because growing strings_ can move the
    // characters. For {"-copy", "all"} the vector ends up with four entries: path, "-copy", "all"
    // and the null that exec needs.
    for (std::string& argument : strings_) pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
  }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Sets only the field that applies: a normal exit with 2 gives exit_status 2 and signal 0, a run
// ended by the alarm gives -1 and SIGALRM. A wait interrupted by a signal is repeated.
void wait_for(pid_t child, ToolRun& run) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

}  // namespace

ToolRun run_quelvix(const std::vector<std::string>& arguments, const std::vector<uint8_t>& standard_input,
                    const std::vector<std::string>& extra_environment) {
  // A child that stops reading early must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const std::string& entry : extra_environment) environment.push_back(entry);
  std::vector<char*> env_pointers;
  for (std::string& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);

  ToolArguments argv(arguments);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop its copy of in_pipe[1] in particular: while it held a write end itself,
    // the tool would never see the end of its input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // A hung tool is ended by the alarm, which survives exec, and shows as SIGALRM.
    alarm(tool_time_limit_seconds);
    execve(argv.argv()[0], argv.argv(), env_pointers.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // End of file arrives on the output pipes only when no write end is open, so keeping these would
  // make the loop below run forever.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int to_child = in_pipe[1];
  int from_out = out_pipe[0];
  int from_err = err_pipe[0];
  // A blocking write of a large input could wait for the child while the child waits for us to
  // empty its output.
  fcntl(to_child, F_SETFL, O_NONBLOCK);
  if (standard_input.empty()) close_if_open(to_child);

  // The child may fill one pipe while we still write the other: serve all three at once.
  ToolRun run;
  size_t written = 0;
  char buffer[65536];
  // Unsent input does not keep the loop going: a tool may exit after reading only part of it.
  while (from_out >= 0 || from_err >= 0) {
    pollfd fds[3];
    int count = 0;
    // Open descriptors are packed without gaps, so the entries are recognised below by descriptor,
    // not by index.
    if (to_child >= 0) fds[count++] = {to_child, POLLOUT, 0};
    if (from_out >= 0) fds[count++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[count++] = {from_err, POLLIN, 0};
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      // Hang-ups and errors are reported unasked; letting them through too means read or write
      // meets the end and closes the descriptor.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == to_child) {
        const ssize_t n = write(to_child, standard_input.data() + written, standard_input.size() - written);
        if (n > 0) written += size_t(n);
        if (n < 0 && errno != EAGAIN) close_if_open(to_child);  // the child stopped reading
        if (written == standard_input.size()) close_if_open(to_child);
      } else {
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          if (fds[i].fd == from_out)
            close_if_open(from_out);
          else
            close_if_open(from_err);
        } else if (fds[i].fd == from_out) {
          run.output.insert(run.output.end(), buffer, buffer + n);
        } else {
          run.errors.append(buffer, size_t(n));
        }
      }
    }
  }
  // A child that closed both outputs may still be reading; end of input lets it finish before the
  // wait.
  close_if_open(to_child);
  wait_for(child, run);
  return run;
}

namespace {

// Runs quelvix with one of standard output and standard error on a fresh pseudo-terminal and
// the other on a pipe; standard input is empty, or with input_from_terminal the terminal,
// where Ctrl-D is typed at once. What reached the terminal goes to the output or errors of
// the result as the stream it came from.
ToolRun run_with_terminal(const std::vector<std::string>& arguments, bool input_from_terminal,
                          bool errors_on_terminal) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const std::string device = ptsname(terminal);
  int other_pipe[2];
  if (pipe(other_pipe) != 0) throw std::runtime_error("pipe failed");
  ToolArguments argv(arguments);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int screen = open(device.c_str(), O_RDWR | O_NOCTTY);
    const int nothing = open("/dev/null", O_RDONLY);
    if (screen < 0 || nothing < 0) _exit(127);
    dup2(input_from_terminal ? screen : nothing, 0);
    dup2(errors_on_terminal ? other_pipe[1] : screen, 1);
    dup2(errors_on_terminal ? screen : other_pipe[1], 2);
    for (int fd : {screen, nothing, terminal, other_pipe[0], other_pipe[1]}) close(fd);
    alarm(tool_time_limit_seconds);
    execv(argv.argv()[0], argv.argv());
    _exit(127);
  }
  close(other_pipe[1]);
  // End of input typed at once (Ctrl-D), so that a tool reading the terminal does not wait.
  if (input_from_terminal && write(terminal, "\x04", 1) != 1)
    throw std::runtime_error("terminal write failed");

  // Drain the terminal as well, so that a tool writing to it cannot block.
  std::string from_pipe_text, terminal_text;
  int from_terminal = terminal;
  int from_pipe = other_pipe[0];
  char buffer[65536];
  while (from_pipe >= 0) {
    pollfd fds[2] = {{from_pipe, POLLIN, 0}, {from_terminal, POLLIN, 0}};
    if (poll(fds, from_terminal >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = read(from_pipe, buffer, sizeof buffer);
      if (n <= 0) close_if_open(from_pipe);
      if (n > 0) from_pipe_text.append(buffer, size_t(n));
    }
    if (from_terminal >= 0 && fds[1].revents != 0) {
      const ssize_t n = read(from_terminal, buffer, sizeof buffer);
      if (n <= 0) close_if_open(from_terminal);  // EIO once the child has closed its side
      if (n > 0) terminal_text.append(buffer, size_t(n));
    }
  }
  ToolRun run;
  wait_for(child, run);
  // What the child wrote just before it ended is still in the terminal's buffer.
  if (from_terminal >= 0) {
    fcntl(from_terminal, F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(from_terminal, buffer, sizeof buffer)) > 0) terminal_text.append(buffer, size_t(n));
    close(from_terminal);
  }
  const std::string& output = errors_on_terminal ? from_pipe_text : terminal_text;
  run.output.assign(output.begin(), output.end());
  run.errors = errors_on_terminal ? terminal_text : from_pipe_text;
  return run;
}

}  // namespace

ToolRun run_quelvix_on_terminal(const std::vector<std::string>& arguments, bool input_from_terminal) {
  return run_with_terminal(arguments, input_from_terminal, false);
}

ToolRun run_quelvix_with_errors_on_terminal(const std::vector<std::string>& arguments) {
  return run_with_terminal(arguments, false, true);
}

bool holds_file_in(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[4096];
    const ssize_t n = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(folder + "/", 0) == 0) found = true;
  }
  ::closedir(dir);
  return found;
}

}  // namespace plorvex::test
