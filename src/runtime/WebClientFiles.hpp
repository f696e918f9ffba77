#pragma once

#include <string_view>
#include <vector>

namespace tideway::runtime {

// The JS client (the files of web/), compiled into Tideway so that `tideway serve` needs nothing beside
// the binary. The build generates the definition.
struct WebClientFile {
  std::string_view name;
  std::string_view contents;
};

const std::vector<WebClientFile>& webClientFiles();

}  // namespace tideway::runtime
