#pragma once

#include <string>
#include <vector>

namespace tideway::runtime {

// The window program, `tideway-window`: the same front door with the window module (GTK, WebKitGTK)
// linked in. `tideway` hands `run APP_DIR` and `install-desktop` over to it, so that a session without
// a window never loads the desktop's libraries. It lives beside `tideway` in the build tree, and in
// ../lib/tideway/ beside an installed bin/tideway.
inline constexpr const char* kWindowProgramName = "tideway-window";
// The delivery agent, `tideway-agent` (`tideway agent`), found and started the same way.
inline constexpr const char* kAgentProgramName = "tideway-agent";

// Replaces this process with the window program, given the same arguments after the absolute path of
// this program (so that the desktop entries it writes start `tideway`). Returns only when the window
// program is not there or cannot be started, and says why in `error`.
void handOverToWindowProgram(const std::vector<std::string>& arguments, std::string& error);
// The same for another program of Tideway's (kAgentProgramName).
void handOverToProgram(const char* programName, const std::vector<std::string>& arguments, std::string& error);

// The program that a desktop entry should start: the `tideway` that handed over to this process, or
// this program itself when it was started directly.
std::string frontDoorProgram(const std::vector<std::string>& arguments);

}  // namespace tideway::runtime
