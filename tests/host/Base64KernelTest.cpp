// The Base64 coder's vector kernels against the portable one, on random data: every length up to a few
// vector steps (so every tail), and every character position of a text broken by one bad character.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "host/Base64Blocks.hpp"

namespace tideway::host::base64 {
namespace {

using Bytes = std::vector<std::uint8_t>;

const char* nameOf(Kernel kernel) {
  switch (kernel) {
    case Kernel::avx2: return "avx2";
    case Kernel::ssse3: return "ssse3";
    case Kernel::portable: return "portable";
  }
  return "?";
}

std::string encoded(Kernel kernel, const Bytes& bytes) {
  // The buffer gets its full size before coding because the kernel writes through a bare pointer;
  // the returned count must then match it exactly, so a kernel that stops short is caught.
  std::string text(encodedSize(bytes.size()), '\0');
  EXPECT_EQ(encodeWith(kernel, bytes.data(), bytes.size(), text.data()), text.size());
  return text;
}

// Decoded where the text lies, as a large payload is.
std::optional<Bytes> decodedInPlace(Kernel kernel, std::string text) {
  // Output starts at the address of the first character. Four characters give at most three bytes,
  // so the write position drops behind the read position; a kernel storing further ahead would
  // spoil text it has yet to read. The text parameter is a copy, so the caller's reference
  // survives.
  auto* out = reinterpret_cast<std::uint8_t*>(text.data());
  const auto size = decodeWith(kernel, text.data(), text.size(), out);
  if (!size) return std::nullopt;
  return Bytes(out, out + *size);
}

std::optional<Bytes> decoded(Kernel kernel, const std::string& text) {
  // Room for three bytes per four characters plus at least eight guard bytes, all filled with
  // 0xee: 128 characters give 104 bytes, of which 96 are decoded and 8 must stay untouched.
  Bytes bytes(text.size() / 4 * 3 + 8, 0xee);
  const auto size = decodeWith(kernel, text.data(), text.size(), bytes.data());
  if (!size) return std::nullopt;
  // Nothing is written past the decoded bytes.
  for (std::size_t i = *size; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xee) << nameOf(kernel) << " at " << i;
  bytes.resize(*size);
  return bytes;
}

Bytes randomBytes(std::mt19937& random, std::size_t size) {
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(Base64Kernels, EveryKernelCodesEveryLengthLikeThePortableOne) {
  // A fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 random(19);
  for (std::size_t size = 0; size <= 300; ++size) {
    const Bytes bytes = randomBytes(random, size);
    const std::string reference = encoded(Kernel::portable, bytes);
    for (const Kernel kernel : availableKernels()) {
      ASSERT_EQ(encoded(kernel, bytes), reference) << nameOf(kernel) << ", " << size << " bytes";
      ASSERT_EQ(decoded(kernel, reference), bytes) << nameOf(kernel) << ", " << size << " bytes";
      ASSERT_EQ(decodedInPlace(kernel, reference), bytes) << nameOf(kernel) << ", " << size << " bytes in place";
    }
  }
}

TEST(Base64Kernels, EveryByteValueInEveryPlaceDecodesOrFailsLikeThePortableOne) {
  std::mt19937 random(23);
  // 96 is a multiple of three, so the text has no padding of its own and any '=' met below was put
  // there by the loop.
  const std::string good = encoded(Kernel::portable, randomBytes(random, 96));  // 128 characters
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (int value = 0; value < 256; ++value) {
      std::string text = good;
      text[at] = static_cast<char>(value);
      // The portable result may be bytes or a refusal; comparing the optionals holds each kernel
      // to the same verdict as well as the same bytes.
      const auto reference = decoded(Kernel::portable, text);
      for (const Kernel kernel : availableKernels()) {
        ASSERT_EQ(decoded(kernel, text), reference) << nameOf(kernel) << ": byte " << value << " at " << at;
      }
    }
  }
}

TEST(Base64Kernels, PaddingOnlyEndsTheText) {
  std::mt19937 random(29);
  // 40 and 100 bytes leave one byte over, so their texts end in "=="; 41 leaves two and ends in
  // "=".
  for (const std::size_t size : {std::size_t{40}, std::size_t{41}, std::size_t{100}}) {
    const std::string good = encoded(Kernel::portable, randomBytes(random, size));
    // The last group is left out, since padding is allowed there: 40 bytes make 56 characters, so
    // the groups tried start at 0 to 48.
    for (std::size_t group = 0; group + 4 < good.size(); group += 4) {
      for (const char* padding : {"=", "=="}) {
        std::string text = good;
        // Padding overwrites the end of the group, keeping the length: for group 4, "==" replaces
        // characters 6 and 7.
        text.replace(group + 4 - std::strlen(padding), std::strlen(padding), padding);
        for (const Kernel kernel : availableKernels()) {
          EXPECT_EQ(decoded(kernel, text), std::nullopt) << nameOf(kernel) << ": padding in group at " << group;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tideway::host::base64
