#pragma once

#include <vector>

#include "platform/foundation/URL.hpp"

namespace tideway::filesystem::filelib {

// Directory operations of the file service. Every operation may throw a library or platform error.
class KELFILEDirectoryManager {
 public:
  virtual ~KELFILEDirectoryManager() = default;
  virtual void createDirectory(const platform::foundation::URL& atURL, bool includeIntermediateDirectories) const = 0;
  // includeIntermediateDirectories means "recursive": the directory goes with its contents.
  virtual void removeDirectory(const platform::foundation::URL& atURL, bool includeIntermediateDirectories) const = 0;
  virtual std::vector<platform::foundation::URL> listDirectory(const platform::foundation::URL& atURL) const = 0;
};

}  // namespace tideway::filesystem::filelib
