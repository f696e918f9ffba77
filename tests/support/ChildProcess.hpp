#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tideway::testing {

// Starts argv[0] (a path) with standard input and error on /dev/null and standard output on `outputFd`
// (/dev/null when negative); `keepFd` stays open in the child. The child dies with the test.
pid_t spawnChild(const std::vector<std::string>& argv, int keepFd = -1, int outputFd = -1);
// The first line a child writes on `fd` before the deadline.
std::optional<std::string> readFirstLine(int fd, std::chrono::steady_clock::time_point deadline);
// Kills the child and waits for it.
void stopChild(pid_t pid);
// The program's path in PATH, or nothing.
std::optional<std::string> programInPath(const std::string& name);

}  // namespace tideway::testing
