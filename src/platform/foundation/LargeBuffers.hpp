#pragma once

#include <cstddef>

namespace tideway::platform::foundation {

// Large buffers (file contents, their Base64 text) are first touched many pages at a time: asking the
// kernel for huge pages over a freshly reserved buffer cuts the page faults of filling it by a factor of
// hundreds. Only a hint; buffers below a few MiB are left alone. Call it after reserving and before the
// buffer is first written.
void adviseLargeBuffer(void* address, std::size_t length);

}  // namespace tideway::platform::foundation
