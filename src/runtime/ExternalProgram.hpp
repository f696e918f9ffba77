#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tideway::runtime {

// A program of the system that a command uses (dpkg-deb, dpkg-shlibdeps, strip), run to its end with
// the arguments as given (no shell), its standard output taken in.
struct ProgramRun {
  int status = -1;  // the exit status; -1 when it could not be started or ended by a signal
  std::string output;
  std::string errors;
};

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& workingDirectory = {});

// The same, for a step that must succeed: its standard output, or nothing and why in `error` (its
// standard error, or that it is missing and which Debian package has it).
std::optional<std::string> runStep(const std::vector<std::string>& arguments, const std::string& package,
                                   std::string& error, const std::string& workingDirectory = {});

}  // namespace tideway::runtime
