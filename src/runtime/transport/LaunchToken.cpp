/*
 * Draws a launch's secret from the kernel and compares what a page offers with it. Minting either
 * fills all the bytes or throws, so no token is made from a partly filled buffer.
 */
#include "runtime/transport/LaunchToken.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace tideway::runtime::transport {

namespace {

constexpr std::size_t kTokenBytes = 32;

// The kernel's random source, read in full (it blocks only until the pool is first seeded).
bool fillRandom(unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::getrandom(bytes + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

LaunchToken LaunchToken::mint() {
  unsigned char bytes[kTokenBytes];
  if (!fillRandom(bytes, sizeof bytes)) throw std::runtime_error("no random bytes for the launch token");
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // Two digits a byte, high half first: 0xa7 becomes "a7", and 32 bytes become 64 characters.
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return LaunchToken(std::move(text));
}

bool LaunchToken::matches(std::string_view given) const {
  if (given.size() != text_.size()) return false;  // the length is no secret
  volatile unsigned char difference = 0;
  // Differences are gathered with no early exit, and volatile keeps the compiler from adding one.
  for (std::size_t i = 0; i < text_.size(); ++i) difference = difference | (given[i] ^ text_[i]);
  return difference == 0;
}

}  // namespace tideway::runtime::transport
