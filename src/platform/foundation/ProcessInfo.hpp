#pragma once

#include <string>
#include <vector>

namespace tideway::platform::foundation {

// The process's command line, as the application main loop received it.
class ProcessInfo {
 public:
  static void setArguments(int argc, char** argv);
  static const std::vector<std::string>& arguments();
};

}  // namespace tideway::platform::foundation
