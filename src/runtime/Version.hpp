#pragma once

namespace tideway::runtime {

// Tideway's version, as the build names it (the project version in CMakeLists.txt).
extern const char* const kVersion;

}  // namespace tideway::runtime
