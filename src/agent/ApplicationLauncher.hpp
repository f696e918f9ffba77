#pragma once

#include <string>

namespace tideway::agent {

// Starts an application the way the desktop does, through its desktop entry (<appId>.desktop in the
// desktop's applications folders): the entry's own command, with the activation token the
// notification service gave for the person's click, so that the window may take the focus. An
// application that runs already comes forward (its entry's command hands over to it). Any thread.
class ApplicationLauncher {
 public:
  virtual ~ApplicationLauncher() = default;
  // False, with a log line, when the application has no entry or it cannot be started.
  virtual bool launch(const std::string& appId, const std::string& activationToken);
};

}  // namespace tideway::agent
