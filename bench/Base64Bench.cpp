// The Base64 coder's kernels side by side: each available kernel encodes and decodes 1 MiB pieces (the
// size the bridge codes file content in, so the data stays in cache) and a 64 MiB buffer, beside the
// portable kernel (the stringencoders library). The coder uses the first kernel listed. Target: the
// chosen kernel at least three times the portable one's speed on pieces, both ways, where the processor
// has a vector kernel. Exits non-zero when it is missed.
//
//   build/bench_base64
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/Base64Blocks.hpp"

namespace {

using namespace tideway::host::base64;
using Clock = std::chrono::steady_clock;

const char* nameOf(Kernel kernel) {
  switch (kernel) {
    case Kernel::avx2: return "avx2";
    case Kernel::ssse3: return "ssse3";
    case Kernel::portable: return "portable (stringencoders)";
  }
  return "?";
}

struct Speed {
  double encode, decode;  // GB/s of bytes in, text in
};

// Best of five passes, each coding `total` bytes in pieces of `piece`.
Speed measure(Kernel kernel, const std::vector<std::uint8_t>& bytes, std::size_t piece, std::size_t total) {
  std::string text(encodedSize(piece), '\0');
  std::vector<std::uint8_t> back(piece + 8);
  encodeWith(kernel, bytes.data(), piece, text.data());
  double encode = 1e9, decode = 1e9;
  for (int pass = 0; pass < 5; ++pass) {
    const auto start = Clock::now();
    for (std::size_t done = 0; done < total; done += piece) encodeWith(kernel, bytes.data(), piece, text.data());
    const auto middle = Clock::now();
    for (std::size_t done = 0; done < total; done += piece) {
      if (!decodeWith(kernel, text.data(), text.size(), back.data())) std::abort();
    }
    const auto end = Clock::now();
    encode = std::min(encode, std::chrono::duration<double>(middle - start).count());
    decode = std::min(decode, std::chrono::duration<double>(end - middle).count());
  }
  const double pieces = static_cast<double>(total / piece);
  return {pieces * piece / encode / 1e9, pieces * text.size() / decode / 1e9};
}

}  // namespace

int main() {
  constexpr std::size_t kPiece = 3 << 18;  // 768 KiB of bytes: 1 MiB of text
  constexpr std::size_t kLarge = 3 << 24;  // 48 MiB of bytes: 64 MiB of text
  std::vector<std::uint8_t> bytes(kLarge);
  std::mt19937_64 random(5);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());

  std::printf("Base64 kernels, GB/s (encode: bytes in; decode: text in), best of 5\n");
  std::printf("  %-26s %14s %14s %14s %14s\n", "", "encode 1 MiB", "decode 1 MiB", "encode 64 MiB", "decode 64 MiB");
  std::vector<std::pair<Kernel, Speed>> pieces;
  for (const Kernel kernel : availableKernels()) {
    const Speed small = measure(kernel, bytes, kPiece, std::size_t{1} << 30);
    const Speed large = measure(kernel, bytes, kLarge, kLarge * 4);
    pieces.emplace_back(kernel, small);
    std::printf("  %-26s %14.2f %14.2f %14.2f %14.2f\n", nameOf(kernel), small.encode, small.decode, large.encode,
                large.decode);
  }
  const Speed chosen = pieces.front().second, portable = pieces.back().second;
  std::printf("chosen: %s, %.1fx the portable kernel encoding, %.1fx decoding\n", nameOf(pieces.front().first),
              chosen.encode / portable.encode, chosen.decode / portable.decode);
  const bool met = pieces.size() == 1 || (chosen.encode >= 3 * portable.encode && chosen.decode >= 3 * portable.decode);
  std::printf("target: at least 3x the portable kernel both ways: %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
