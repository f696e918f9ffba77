/*
 * Replaces the running process with a neighbouring program through execv, and lets that program
 * find out from its first argument which executable to start again later.
 */
#include "runtime/WindowProgram.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "runtime/RuntimeFiles.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;

void handOverToProgram(const char* name, const std::vector<std::string>& arguments, std::string& error) {
  const fs::path self = RuntimeFiles::thisProgram();
  const auto program = RuntimeFiles::program(name);
  if (!program) {
    error = "no " + std::string(name) + " beside " + self.string();
    return;
  }
  // argv[0] becomes this program's own path, which frontDoorProgram reads after the exec.
  std::vector<char*> argv{const_cast<char*>(self.c_str())};
  for (std::size_t i = 1; i < arguments.size(); ++i) argv.push_back(const_cast<char*>(arguments[i].c_str()));
  argv.push_back(nullptr);
  // A successful execv discards this process's memory, and with it any output still buffered.
  std::cout.flush();
  std::cerr.flush();
  ::execv(program->c_str(), argv.data());
  error = "cannot start " + program->string() + ": " + std::strerror(errno);
}

std::string frontDoorProgram(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    const fs::path named = arguments[0];
    // A bare "tideway", as a shell passes it, is not absolute and falls through to this program's
    // path.
    if (named.is_absolute() && ::access(named.c_str(), X_OK) == 0) return named.string();
  }
  return RuntimeFiles::thisProgram().string();
}

}  // namespace tideway::runtime
