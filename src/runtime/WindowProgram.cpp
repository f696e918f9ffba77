#include "runtime/WindowProgram.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace tideway::runtime {

namespace fs = std::filesystem;

namespace {

fs::path thisProgram() {
  std::error_code failure;
  return fs::read_symlink("/proc/self/exe", failure);
}

bool isProgram(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path); }

}  // namespace

void handOverToWindowProgram(const std::vector<std::string>& arguments, std::string& error) {
  handOverToProgram(kWindowProgramName, arguments, error);
}

void handOverToProgram(const char* programName, const std::vector<std::string>& arguments, std::string& error) {
  const fs::path self = thisProgram();
  const fs::path folder = self.parent_path();
  fs::path program;
  for (const fs::path& candidate : {folder / programName, folder / ".." / "lib" / "tideway" / programName}) {
    if (isProgram(candidate)) {
      program = candidate;
      break;
    }
  }
  if (program.empty()) {
    error = "no " + std::string(programName) + " beside " + self.string();
    return;
  }
  std::vector<char*> argv{const_cast<char*>(self.c_str())};
  for (std::size_t i = 1; i < arguments.size(); ++i) argv.push_back(const_cast<char*>(arguments[i].c_str()));
  argv.push_back(nullptr);
  std::cout.flush();
  std::cerr.flush();
  ::execv(program.c_str(), argv.data());
  error = "cannot start " + program.string() + ": " + std::strerror(errno);
}

std::string frontDoorProgram(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    const fs::path named = arguments[0];
    if (named.is_absolute() && isProgram(named)) return named.string();
  }
  return thisProgram().string();
}

}  // namespace tideway::runtime
