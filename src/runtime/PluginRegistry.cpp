/*
 * Keeps one process-wide list of class names with the factories that make their plugins, searched
 * from the front. The list has no lock, so registering must not overlap with other use.
 */
#include "runtime/PluginRegistry.hpp"

namespace tideway::runtime {

PluginRegistry& PluginRegistry::shared() {
  static PluginRegistry instance;
  return instance;
}

void PluginRegistry::registerClass(const std::string& className, Factory factory) {
  for (auto& [name, existing] : classes_) {
    if (name == className) {
      // A name registered again keeps its place and takes the new factory.
      existing = std::move(factory);
      return;
    }
  }
  classes_.emplace_back(className, std::move(factory));
}

std::vector<std::string> PluginRegistry::classNames() const {
  std::vector<std::string> names;
  for (const auto& entry : classes_) names.push_back(entry.first);
  return names;
}

std::shared_ptr<host::PluginBase> PluginRegistry::create(const std::string& className) const {
  for (const auto& [name, factory] : classes_) {
    if (name == className) return factory();
  }
  return nullptr;
}

}  // namespace tideway::runtime
