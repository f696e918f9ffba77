#pragma once

#include <string_view>
#include <vector>

namespace tideway::runtime {

// A file compiled into Tideway: its name and contents. The build generates the definitions.
struct EmbeddedFile {
  std::string_view name;
  std::string_view contents;
};

// The JS client (the files of web/), so that `tideway serve` and the window need nothing beside the
// binary.
const std::vector<EmbeddedFile>& webClientFiles();

}  // namespace tideway::runtime
