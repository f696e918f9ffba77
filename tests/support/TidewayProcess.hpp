#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"

namespace tideway::testing {

// A tideway executable started with pipes on standard input, output and error, for end-to-end tests
// over the stdio bridge.
class TidewayProcess {
 public:
  TidewayProcess(const std::string& binary, const std::vector<std::string>& arguments);
  ~TidewayProcess();
  TidewayProcess(const TidewayProcess&) = delete;
  TidewayProcess& operator=(const TidewayProcess&) = delete;

  void send(const std::string& line);
  void send(const json::JsonObject& message);
  // The next line of standard output; nothing when the output ended or nothing came in time.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Closes standard input, reads the rest of standard output and waits for the exit status.
  std::vector<std::string> finish();
  int exitStatus() const { return exitStatus_; }
  pid_t pid() const { return pid_; }
  // Standard error so far (complete after finish).
  const std::string& errorText();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string outputBuffer_;
  std::size_t scanned_ = 0;  // how much of outputBuffer_ holds no line end
  std::string errorText_;
  int exitStatus_ = -1;
  void drainError(bool block);
};

struct Session {
  std::vector<std::string> lines;   // standard output
  std::vector<json::JsonValue> messages;  // the same lines, parsed (null for a line that is not JSON)
  std::string errorText;
  int exitStatus = -1;
};

// Starts `binary run --stdio <arguments>`, writes every input line, closes the input and collects the rest.
Session runSession(const std::string& binary, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& input);

// A fresh, empty folder under the system's temporary directory (removed by the caller when wanted).
std::string makeTemporaryDirectory(const std::string& prefix = "tideway-test");

// The messages of one kind ("result", "event", "sim", "error").
std::vector<json::JsonObject> messagesOfType(const Session& session, const std::string& type);
// The result line of call `id`; nothing when none came.
std::optional<json::JsonObject> resultFor(const Session& session, const std::string& id);

}  // namespace tideway::testing
