#include "bluetooth/BluetoothLog.hpp"

#include "host/HostLog.hpp"

namespace tideway::bluetooth {

void log(const std::vector<std::string>& items, std::string_view separator, std::string_view terminator) {
  host::HostLog::print({kLogPrefix}, " ", separator);
  for (std::size_t i = 0; i < items.size(); ++i) {
    host::HostLog::print({items[i]}, " ", i + 1 == items.size() ? terminator : separator);
  }
}

}  // namespace tideway::bluetooth
