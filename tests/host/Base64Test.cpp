// Base64 and the decoder of file content sent as Base64 text or a data URL.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "host/Base64.hpp"

namespace tideway::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  EXPECT_EQ(base64Encode(Bytes{}), "");
  EXPECT_EQ(base64Encode(bytesOf("h")), "aA==");
  EXPECT_EQ(base64Encode(bytesOf("hi")), "aGk=");
  EXPECT_EQ(base64Encode(bytesOf("hi!")), "aGkh");
  EXPECT_EQ(base64Encode(Bytes{0xfb, 0xff}), "+/8=");
  EXPECT_EQ(base64Encode(Bytes(100, 0)).find('\n'), std::string::npos);
}

TEST(Base64, RoundTripsEveryLength) {
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 70; ++length) {
    Bytes bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << length;
  }
}

TEST(Base64, DecoderAcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::optional<Bytes> bytes;
  };
  const std::vector<Case> cases = {
      {"", Bytes{}},
      {"aGk=", bytesOf("hi")},
      {"aGk", bytesOf("hi")},           // padding left out
      {"aA", bytesOf("h")},
      {"aGVs\nbG8=\r\n", bytesOf("hello")},  // line breaks skipped
      {"aGVsbG8", bytesOf("hello")},
      {"a", std::nullopt},              // a lone sixth of a byte
      {"aGk==", std::nullopt},
      {"aGk=aGk=", std::nullopt},       // padding in the middle
      {"aG!k", std::nullopt},
      {"aA==aA", std::nullopt},
      {"data", Bytes{0x75, 0xab, 0x5a}},  // plain Base64 that happens to read "data"
  };
  for (const auto& c : cases) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, DataURLs) {
  struct Case {
    std::string text;
    std::optional<Bytes> bytes;
  };
  const std::vector<Case> cases = {
      {"data:text/plain;base64,aGk=", bytesOf("hi")},
      {"DATA:;BASE64,aGk=", bytesOf("hi")},
      {"data:,hello%20world", bytesOf("hello world")},
      {"data:text/plain;charset=utf-8,a%2", std::nullopt},
      {"data:text/plain;base64,a", std::nullopt},
      {"data:text/plain;base64", std::nullopt},  // no comma
      {"aGk=", bytesOf("hi")},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBase64OrDataURL(c.text), c.bytes) << c.text;
}

// A payload decoded where it lies goes in pieces of 64 Ki characters: white space, padding and bad
// characters on either side of a piece's end, in the first piece and far on.
TEST(Base64, LargePayloadsDecodeInPlace) {
  constexpr std::size_t kPieceBytes = 49152;  // one piece of text
  std::mt19937 random(13);
  const auto randomBytes = [&](std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
  };
  const auto inPlace = [](std::string text) -> std::optional<Bytes> {
    const auto size = decodeBase64OrDataURLInPlace(text.data(), text.size());
    if (!size) return std::nullopt;
    return Bytes(text.data(), text.data() + *size);
  };
  const auto withLineBreaks = [](const std::string& text) {
    std::string broken;
    for (std::size_t at = 0; at < text.size(); at += 76) broken += text.substr(at, 76) + "\r\n";
    return broken;
  };
  struct Case {
    const char* name;
    std::size_t size;
    std::function<std::string(std::string)> text;  // from the compact text
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"three whole pieces", 3 * kPieceBytes, [](std::string t) { return t; }, true},
      {"unpadded tail", 10 * kPieceBytes + 5, [](std::string t) { return t.substr(0, t.size() - 1); }, true},
      {"MIME line breaks", 6 * kPieceBytes + 1, withLineBreaks, true},
      {"a space at a piece's end", 4 * kPieceBytes, [](std::string t) { return t.insert(65536, " "); }, true},
      {"a space in the first piece", 4 * kPieceBytes, [](std::string t) { return t.insert(10, "\n"); }, true},
      {"padding ends a piece, then white space", kPieceBytes - 1, [](std::string t) { return t + "\n \n"; }, true},
      {"padding ends a piece, then more text", kPieceBytes - 1, [](std::string t) { return t + "aGk="; }, false},
      {"a bad character far on", 8 * kPieceBytes, [](std::string t) { return t.replace(7 * 65536 + 9, 1, "!"); }, false},
      {"a data URL", 5 * kPieceBytes + 2, [](std::string t) { return "data:application/octet-stream;base64," + t; }, true},
  };
  for (const auto& c : cases) {
    const Bytes bytes = randomBytes(c.size);
    const std::string text = c.text(base64Encode(bytes));
    EXPECT_EQ(inPlace(text), c.decodes ? std::optional<Bytes>(bytes) : std::nullopt) << c.name;
    EXPECT_EQ(decodeBase64OrDataURL(text), inPlace(text)) << c.name;
  }
}

}  // namespace
}  // namespace tideway::host

namespace tideway::host {
namespace {

// Large payloads code the same as the same bytes in small pieces, and decode back.
TEST(Base64, LargePayloadsCodeTheSameInRuns) {
  std::mt19937 random(11);
  for (const std::size_t size : {std::size_t{9} << 20, (std::size_t{9} << 20) + 1, (std::size_t{12} << 20) + 2}) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const std::string text = base64Encode(bytes);
    ASSERT_EQ(text.size(), (size + 2) / 3 * 4);
    std::string serial;  // small pieces of whole groups are coded in one run each
    for (std::size_t at = 0; at < size; at += 3 << 10) serial += base64Encode(bytes.data() + at, std::min<std::size_t>(3 << 10, size - at));
    EXPECT_EQ(text, serial);
    EXPECT_EQ(base64Decode(text), bytes) << size;
    std::string padded = text;
    padded[text.size() / 2 / 4 * 4 + 3] = '=';  // padding in the middle is refused
    EXPECT_EQ(base64Decode(padded), std::nullopt);
  }
}

}  // namespace
}  // namespace tideway::host
