#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/PluginBase.hpp"

namespace tideway::runtime {

// The plugin classes the host can create, by their registered class names, in registration order.
class PluginRegistry {
 public:
  using Factory = std::function<std::shared_ptr<host::PluginBase>()>;

  static PluginRegistry& shared();

  void registerClass(const std::string& className, Factory factory);
  std::vector<std::string> classNames() const;
  std::shared_ptr<host::PluginBase> create(const std::string& className) const;

 private:
  std::vector<std::pair<std::string, Factory>> classes_;
};

// Registers the four plugins Tideway ships (BluetoothLe, LocalNotificationsPlugin, FilesystemPlugin,
// AppPlugin) once.
void registerBuiltInPlugins();

}  // namespace tideway::runtime
