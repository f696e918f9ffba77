/*
 * Keeps one process-wide copy of the command line, which setArguments replaces whole and which is
 * empty until then.
 */
#include "platform/foundation/ProcessInfo.hpp"

namespace tideway::platform::foundation {

namespace {
std::vector<std::string>& storage() {
  static std::vector<std::string> arguments;
  return arguments;
}
}  // namespace

void ProcessInfo::setArguments(int argc, char** argv) {
  storage().assign(argv, argv + argc);
}

const std::vector<std::string>& ProcessInfo::arguments() { return storage(); }

}  // namespace tideway::platform::foundation
