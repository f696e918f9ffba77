/*
 * Runs a program to its end, blocking the calling thread, and collects both its output streams.
 * runProgram reports whatever happened, while runStep turns a missing program or a non-zero status
 * into an error text.
 */
#include "runtime/ExternalProgram.hpp"

#include <glib.h>
#include <sys/wait.h>

namespace tideway::runtime {

// `arguments` must not be empty: its first item is the program, looked up in PATH when it has no
// slash.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
  std::vector<gchar*> argv;
  // The pointers borrow from `arguments`, and GLib needs the list to end in a null pointer.
  for (const auto& argument : arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar* output = nullptr;
  gchar* errors = nullptr;
  gint waitStatus = 0;
  GError* failure = nullptr;
  ProgramRun run;
  const bool started = g_spawn_sync(workingDirectory.empty() ? nullptr : workingDirectory.c_str(), argv.data(), nullptr,
                                    G_SPAWN_SEARCH_PATH, nullptr, nullptr, &output, &errors, &waitStatus, &failure);
  if (!started) {
    run.errors = failure ? failure->message : "cannot start " + arguments.front();
    g_clear_error(&failure);
    return run;
  }
  run.output = output ? output : "";
  run.errors = errors ? errors : "";
  g_free(output);
  g_free(errors);
  // A program killed by a signal keeps status -1, though what it had written is still returned.
  if (WIFEXITED(waitStatus)) run.status = WEXITSTATUS(waitStatus);
  return run;
}

std::optional<std::string> runStep(const std::vector<std::string>& arguments, const std::string& package,
                                   std::string& error, const std::string& workingDirectory) {
  // Looked up beforehand so that a missing program can be answered with its package; only whether
  // it was found counts.
  gchar* found = g_find_program_in_path(arguments.front().c_str());
  g_free(found);
  if (!found) {
    error = arguments.front() + " is missing (Debian package " + package + ")";
    return std::nullopt;
  }
  ProgramRun run = runProgram(arguments, workingDirectory);
  if (run.status != 0) {
    error = arguments.front() + " failed" + (run.errors.empty() ? std::string() : ":\n" + run.errors);
    return std::nullopt;
  }
  return run.output;
}

}  // namespace tideway::runtime
