#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tideway::testing {

// Starts argv[0] (a path) with standard input on /dev/null, standard output on `outputFd` and standard
// error on `errorFd` (each /dev/null when negative); `keepFd` stays open in the child, every other
// descriptor of the test is closed on exec. The child dies with the test.
pid_t spawnChild(const std::vector<std::string>& argv, int keepFd = -1, int outputFd = -1, int errorFd = -1);
// The first line a child writes on `fd` before the deadline.
std::optional<std::string> readFirstLine(int fd, std::chrono::steady_clock::time_point deadline);
// Kills the child and waits for it.
void stopChild(pid_t pid);
// The program's path in PATH, or nothing.
std::optional<std::string> programInPath(const std::string& name);

}  // namespace tideway::testing
