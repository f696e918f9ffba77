#pragma once

#include <string>
#include <vector>

#include "runtime/RuntimeFiles.hpp"

namespace tideway::runtime {

inline constexpr const char* kWindowProgramName = RuntimeFiles::kWindowProgramName;
inline constexpr const char* kAgentProgramName = RuntimeFiles::kAgentProgramName;

// The runtime's other programs: `tideway-window`, the same front door with the window module (GTK,
// WebKitGTK) linked in, and `tideway-agent`, the delivery agent. `tideway` hands the commands that need
// one over to it, so that a session without a window never loads the desktop's libraries. They live
// beside `tideway` in the build tree, and in ../lib/tideway/ beside an installed bin/tideway
// (RuntimeFiles).

// Replaces this process with the program `name`, given the same arguments after the absolute path of
// this program (so that the desktop entries it writes start `tideway`). Returns only when that program
// is not there or cannot be started, and says why in `error`.
void handOverToProgram(const char* name, const std::vector<std::string>& arguments, std::string& error);

// The program that a desktop entry should start: the `tideway` that handed over to this process, or
// this program itself when it was started directly.
std::string frontDoorProgram(const std::vector<std::string>& arguments);

}  // namespace tideway::runtime
