// The configuration file: any text is read, or refused with a reason; never a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/RuntimeConfig.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto config = tideway::runtime::parseConfig(std::string_view(reinterpret_cast<const char*>(data), size),
                                                    "/fuzz/tideway.json", error);
  if (!config && error.empty()) std::abort();  // a refusal always says why
  return 0;
}
