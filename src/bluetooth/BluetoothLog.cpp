#include "bluetooth/BluetoothLog.hpp"

#include "host/HostLog.hpp"

namespace tideway::bluetooth {

// One print per line, so that the host's log keeps the line whole.
void log(const std::vector<std::string>& items, std::string_view separator, std::string_view terminator) {
  if (items.empty()) {
    host::HostLog::printDebug({kLogPrefix}, " ", separator);
    return;
  }
  std::vector<std::string> line{kLogPrefix};
  line.insert(line.end(), items.begin(), items.end());
  host::HostLog::printDebug(line, separator, terminator);
}

}  // namespace tideway::bluetooth
