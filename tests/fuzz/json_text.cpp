// The bridge's JSON text layer: any bytes are read without harm, and what is read is written back as
// text that reads as the same value (so every line the runtime writes is one a peer can read).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/JsonText.hpp"

using namespace tideway::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)leadingTextMember(text, "id");
  for (const bool taggedDates : {false, true}) {
    JsonParseOptions options;
    options.taggedDates = taggedDates;
    const auto value = parseJson(text, options);
    if (!value) continue;
    const std::string written = toJsonText(*value);
    const auto again = parseJson(written, options);
    if (!again || toJsonText(*again) != written) std::abort();  // the writer wrote what the reader cannot read back
  }
  return 0;
}
