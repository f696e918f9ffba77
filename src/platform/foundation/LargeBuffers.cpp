/*
 * Asks for huge pages over the whole 2 MiB blocks inside a large buffer.
 */
#include "platform/foundation/LargeBuffers.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tideway::platform::foundation {

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::size_t kWorthIt = std::size_t{4} << 20;
}  // namespace

void adviseLargeBuffer(void* address, std::size_t length) {
  if (length < kWorthIt) return;
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  // Rounds inwards, leaving neighbouring memory out: 5 MiB starting at 1 MiB gives the range from
  // 2 to 6 MiB.
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + length) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tideway::platform::foundation
