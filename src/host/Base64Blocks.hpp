#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tideway::host::base64 {

// The Base64 coder's inner loops, on whole buffers the caller sized. The vector kernels code 24 or 12
// bytes per step; the portable one (the stringencoders library) does the rest and runs where the
// processor has neither instruction set. The fastest the processor has is chosen once, at first use.
enum class Kernel { avx2, ssse3, portable };

// The kernels this processor can run, fastest first (portable is always there).
const std::vector<Kernel>& availableKernels();

// Encodes `count` bytes into exactly encodedSize(count) characters at `out`, with "=" padding and no
// terminator; returns that size.
constexpr std::size_t encodedSize(std::size_t count) { return (count + 2) / 3 * 4; }
std::size_t encode(const std::uint8_t* bytes, std::size_t count, char* out);

// Decodes Base64 text whose size is a multiple of four, padding only in its last group, into `out`
// (room for size / 4 * 3 bytes); the number of bytes, or nothing when the text is not Base64. `out`
// may be `text` itself or lie before it: no kernel writes ahead of what it has read.
std::optional<std::size_t> decode(const char* text, std::size_t size, std::uint8_t* out);

// The same with a given kernel, for tests and benchmarks; it must be one of availableKernels().
std::size_t encodeWith(Kernel kernel, const std::uint8_t* bytes, std::size_t count, char* out);
std::optional<std::size_t> decodeWith(Kernel kernel, const char* text, std::size_t size, std::uint8_t* out);

}  // namespace tideway::host::base64
