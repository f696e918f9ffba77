/*
 * Starts helper programs for tests, reads what they announce and ends them. A caller finds the
 * program, spawns it with a pipe, waits for its first line and later kills it by the pid it got.
 */
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace tideway::testing {

pid_t spawnChild(const std::vector<std::string>& argv, int keepFd, int outputFd, int errorFd) {
  // Filled before the fork, since the child of a threaded process must not allocate. The pointers
  // lead into argv's strings.
  std::vector<char*> raw;
  for (const auto& argument : argv) raw.push_back(const_cast<char*>(argument.c_str()));
  raw.push_back(nullptr);
  const pid_t pid = ::fork();
  // The parent leaves here, with -1 when the fork failed; only the child goes on.
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int quiet = ::open("/dev/null", O_RDWR);
  ::dup2(quiet, 0);
  ::dup2(outputFd >= 0 ? outputFd : quiet, 1);
  ::dup2(errorFd >= 0 ? errorFd : quiet, 2);
  // Clears close-on-exec in the child alone; the parent's descriptor keeps its flag.
  if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
  ::execv(raw[0], raw.data());
  ::_exit(127);
}

std::optional<std::string> readFirstLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  for (;;) {
    const auto newline = text.find('\n');
    if (newline != std::string::npos) return text.substr(0, newline);
    // Worked out anew each round, so a child that writes in small pieces cannot stretch the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[256];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

void stopChild(pid_t pid) {
  // kill takes zero or a negative pid for a group of processes, or for all of them.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::optional<std::string> programInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace tideway::testing
