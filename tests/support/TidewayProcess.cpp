/*
 * Runs a child process over three pipes and exchanges lines of text with it. Output is gathered in
 * a buffer from which whole lines are cut, and standard error is collected on the side whenever
 * the code waits, so that the child does not stall on a full pipe. Closing the child's input is
 * the signal to end, after which the remaining output is read and the exit status collected. The
 * free functions build on this to run a whole session in one go and to pick messages out of it.
 */
#include "support/TidewayProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "json/JsonText.hpp"

namespace tideway::testing {

TidewayProcess::TidewayProcess(const std::string& binary, const std::vector<std::string>& arguments) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting spare pipe ends. If it held the write end of its
  // own input, it would never see the end of that input. The copies dup2 makes on 0, 1 and 2 do
  // not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> raw;
  // The pointers refer into argv's strings, so argv must not change from here until the exec.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(binary.c_str(), raw.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  ::fcntl(error_, F_SETFL, O_NONBLOCK);
  ::fcntl(input_, F_SETFL, O_NONBLOCK);
}

TidewayProcess::~TidewayProcess() {
  // A negative exitStatus_ means finish() has not collected the child yet, so it is killed and
  // reaped here rather than left as a zombie.
  if (pid_ > 0 && exitStatus_ < 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  for (int fd : {input_, output_, error_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TidewayProcess::send(const std::string& line) {
  std::string text = line + "\n";
  const char* data = text.data();
  std::size_t left = text.size();
  // Keep reading the output while writing, so that neither side blocks on a full pipe.
  while (left > 0 && input_ >= 0) {
    // poll skips negative descriptors and reports no events for them, so closed outputs can stay
    // in the array.
    pollfd fds[3] = {{input_, POLLOUT, 0}, {output_, POLLIN, 0}, {error_, POLLIN, 0}};
    ::poll(fds, 3, -1);
    if (output_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      char chunk[65536];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got > 0) outputBuffer_.append(chunk, static_cast<std::size_t>(got));
      if (got == 0) {
        ::close(output_);
        output_ = -1;
      }
    }
    if (error_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) drainError(false);
    // The child no longer reads its input, so the rest of the line is dropped without an error.
    if (fds[0].revents & (POLLERR | POLLHUP)) return;
    if (!(fds[0].revents & POLLOUT)) continue;
    const ssize_t written = ::write(input_, data, left);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return;
    // A pipe may take only part of a long line; the loop goes on from the first byte not yet
    // written.
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void TidewayProcess::send(const json::JsonObject& message) { send(json::toJsonText(json::JsonValue(message))); }

// The descriptor is non-blocking. Without block this takes what is there and returns; with block
// it waits in poll until the other side closes, which also closes error_ here.
void TidewayProcess::drainError(bool block) {
  if (error_ < 0) return;
  char chunk[4096];
  for (;;) {
    if (block) {
      pollfd p{error_, POLLIN, 0};
      ::poll(&p, 1, -1);
    }
    const ssize_t got = ::read(error_, chunk, sizeof chunk);
    if (got > 0) {
      errorText_.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (block) continue;
      return;
    }
    ::close(error_);
    error_ = -1;
    return;
  }
}

std::optional<std::string> TidewayProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto newline = outputBuffer_.find('\n', scanned_);
    if (newline != std::string::npos) {
      std::string line;
      // Moving the buffer out avoids copying a long line; only the line end has to go.
      if (newline + 1 == outputBuffer_.size()) {  // the common case: the line is all there is
        line = std::move(outputBuffer_);
        line.pop_back();
        outputBuffer_.clear();
      } else {
        line = outputBuffer_.substr(0, newline);
        outputBuffer_.erase(0, newline + 1);
      }
      scanned_ = 0;
      return line;
    }
    scanned_ = outputBuffer_.size();  // a long line is searched once, not again with every piece
    if (output_ < 0) return std::nullopt;
    // Buffered lines are looked for first, so even a zero timeout returns a line already received.
    // Less than a millisecond left is rounded down to zero and counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    ::poll(fds, error_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (error_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) drainError(false);
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      // Read straight into the buffer; a long answer then costs no copy of its own.
      constexpr std::size_t kChunk = 1 << 20;
      const std::size_t used = outputBuffer_.size();
      // Growing to at least double keeps repeated copying down for long lines: with 3 MiB used the
      // buffer reserves 6 MiB, while an empty one reserves 1 MiB.
      if (outputBuffer_.capacity() < used + kChunk) outputBuffer_.reserve(std::max(used * 2, used + kChunk));
      outputBuffer_.resize(used + kChunk);
      const ssize_t got = ::read(output_, outputBuffer_.data() + used, kChunk);
      // Cuts the buffer back to the bytes that really arrived; a failed read counts as none.
      outputBuffer_.resize(used + static_cast<std::size_t>(got > 0 ? got : 0));
      if (got == 0) {
        ::close(output_);
        output_ = -1;
      }
    }
  }
}

std::vector<std::string> TidewayProcess::finish() {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  std::vector<std::string> lines;
  while (auto line = readLine(std::chrono::seconds(120))) lines.push_back(*line);
  // Text after the last line end is kept as a final line of its own.
  if (!outputBuffer_.empty()) {
    lines.push_back(outputBuffer_);
    outputBuffer_.clear();
  }
  drainError(true);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // A child ended by a signal is reported the way shells do: signal 9 gives 137.
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return lines;
}

const std::string& TidewayProcess::errorText() {
  drainError(false);
  return errorText_;
}

Session runSession(const std::string& binary, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& input) {
  std::vector<std::string> args{"run", "--stdio"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  TidewayProcess process(binary, args);
  for (const auto& line : input) process.send(line);
  Session session;
  session.lines = process.finish();
  // A line that does not parse still gets an entry, so messages and lines share the same indexes.
  for (const auto& line : session.lines) session.messages.push_back(json::parseJson(line).value_or(json::JsonValue()));
  session.errorText = process.errorText();
  session.exitStatus = process.exitStatus();
  return session;
}

std::string makeTemporaryDirectory(const std::string& prefix) {
  // mkdtemp replaces the six X characters in place, so the pattern itself becomes the folder's
  // path.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::vector<json::JsonObject> messagesOfType(const Session& session, const std::string& type) {
  std::vector<json::JsonObject> out;
  for (const auto& message : session.messages) {
    // Messages that are not objects, such as the null of an unparsed line, are skipped.
    if (const auto* object = message.asObject(); object && object->getString("type") == type) out.push_back(*object);
  }
  return out;
}

std::optional<json::JsonObject> resultFor(const Session& session, const std::string& id) {
  // When several results carry the same id, the first one in output order is returned.
  for (const auto& result : messagesOfType(session, "result")) {
    if (result.getString("id") == id) return result;
  }
  return std::nullopt;
}

}  // namespace tideway::testing
