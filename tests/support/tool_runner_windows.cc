#include <windows.h>

#include <stdexcept>
#include <thread>

#include "support/tool_runner.h"

namespace plorvex::test {

namespace {

constexpr DWORD tool_time_limit_milliseconds = 300 * 1000;
constexpr int time_limit_signal = 14;  // SIGALRM's number, as the POSIX runner reports it

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

// One argument as the C runtime's command-line parser splits it back: quoted when it holds
// blanks or quotes, backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring text = L"\"";
  for (auto it = argument.begin();; ++it) {
    size_t backslashes = 0;
    for (; it != argument.end() && *it == L'\\'; ++it) ++backslashes;
    if (it == argument.end()) {
      text.append(backslashes * 2, L'\\');
      break;
    }
    text.append(*it == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    text.push_back(*it);
  }
  text.push_back(L'"');
  return text;
}

std::wstring command_line(const std::vector<std::string>& arguments) {
  std::wstring line = quoted(wide(PLORVEX_QUELVIX));
  for (const std::string& argument : arguments) line += L" " + quoted(wide(argument));
  return line;
}

std::wstring name_of(const std::wstring& entry) {
  // Entries such as "=C:=C:\dir" start with their separator.
  const size_t equals = entry.find(L'=', 1);
  std::wstring name = entry.substr(0, equals);
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

// Our environment with the extra entries added, each replacing one of the same name: the
// block CreateProcessW takes, entries ending in a zero and the block in another.
std::wstring environment_block(const std::vector<std::string>& extra_environment) {
  std::vector<std::wstring> extra;
  for (const std::string& entry : extra_environment) extra.push_back(wide(entry));
  std::wstring block;
  wchar_t* const ours = GetEnvironmentStringsW();
  for (const wchar_t* entry = ours; *entry != L'\0'; entry += wcslen(entry) + 1) {
    bool replaced = false;
    for (const std::wstring& added : extra) replaced = replaced || name_of(added) == name_of(entry);
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(ours);
  for (const std::wstring& added : extra) block.append(added).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A pipe whose one end the child inherits.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  explicit Pipe(bool child_reads) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherited, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0);
  }
  ~Pipe() {
    close(read);
    close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  static void close(HANDLE& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
  }
};

template <typename Bytes>
void read_all(HANDLE from, Bytes& into) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0)
    into.insert(into.end(), buffer, buffer + n);
}

}  // namespace

ToolRun run_quelvix(const std::vector<std::string>& arguments, const std::vector<uint8_t>& standard_input,
                    const std::vector<std::string>& extra_environment) {
  Pipe in(true), out(false), err(false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  std::wstring line = command_line(arguments);
  std::wstring environment = environment_block(extra_environment);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &startup, &process))
    throw std::runtime_error("CreateProcessW failed");
  CloseHandle(process.hThread);
  // Only the child holds its ends now, so each pipe ends when the child does.
  Pipe::close(in.read);
  Pipe::close(out.write);
  Pipe::close(err.write);

  // The child may fill one pipe while we still write the other: each has a thread of its own.
  ToolRun run;
  std::thread feeder([&] {
    size_t written = 0;
    DWORD n = 0;
    while (written < standard_input.size() &&
           WriteFile(in.write, standard_input.data() + written,
                     static_cast<DWORD>(std::min<size_t>(standard_input.size() - written, 1 << 20)), &n,
                     nullptr))
      written += n;
    Pipe::close(in.write);  // all written, or the child stopped reading
  });
  std::thread error_reader([&] { read_all(err.read, run.errors); });
  std::thread output_reader([&] { read_all(out.read, run.output); });
  if (WaitForSingleObject(process.hProcess, tool_time_limit_milliseconds) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    run.signal = time_limit_signal;
  }
  feeder.join();
  error_reader.join();
  output_reader.join();
  // Standard error is text, whose lines end in "\r\n" on Windows; read back as text, as the
  // C runtime would, they end in "\n" as elsewhere.
  std::string text;
  for (size_t i = 0; i < run.errors.size(); ++i)
    if (run.errors[i] != '\r' || i + 1 == run.errors.size() || run.errors[i + 1] != '\n')
      text += run.errors[i];
  run.errors = std::move(text);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (run.signal == 0 && (code & 0xC0000000u) == 0xC0000000u) {
    run.signal = static_cast<int>(code);  // an exception such as an access violation
  } else if (run.signal == 0) {
    run.exit_status = static_cast<int>(code);
  }
  return run;
}

ToolRun run_quelvix_on_terminal(const std::vector<std::string>&, bool) {
  throw std::runtime_error("no pseudo-terminals on Windows");
}

ToolRun run_quelvix_with_errors_on_terminal(const std::vector<std::string>&) {
  throw std::runtime_error("no pseudo-terminals on Windows");
}

}  // namespace plorvex::test
