#pragma once

// How the tool's own fatal messages end the run: the message has been printed, and the
// exception unwinds to main() so every codec object and buffer is released on the way.

#include <exception>

namespace plorvex {

class ToolExit : public std::exception {
 public:
  explicit ToolExit(int status) : status_(status) {}
  int status() const { return status_; }
  const char* what() const noexcept override { return "quelvix exit"; }

 private:
  int status_;
};

}  // namespace plorvex
