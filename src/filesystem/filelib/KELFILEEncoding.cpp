/*
 * Builds the in-memory content values that reads return and writes take, and maps the library's
 * encodings to their names and to the platform's encodings. Both byte factories end in the one
 * that takes an owner, so a value from plain data and one from a shared buffer look alike to their
 * users.
 */
#include "filesystem/filelib/KELFILEEncoding.hpp"

#include <algorithm>

namespace tideway::filesystem::filelib {

std::string rawValue(KELFILEStringEncoding encoding) {
  switch (encoding) {
    case KELFILEStringEncoding::ascii:
      return "ascii";
    case KELFILEStringEncoding::utf8:
      return "utf8";
    case KELFILEStringEncoding::utf16:
      return "utf16";
  }
  return {};
}

platform::foundation::StringEncoding platformEncoding(KELFILEStringEncoding encoding) {
  switch (encoding) {
    case KELFILEStringEncoding::ascii:
      return platform::foundation::StringEncoding::ascii;
    case KELFILEStringEncoding::utf8:
      return platform::foundation::StringEncoding::utf8;
    case KELFILEStringEncoding::utf16:
      return platform::foundation::StringEncoding::utf16;
  }
  return platform::foundation::StringEncoding::utf8;
}

KELFILEEncodingValueMapper KELFILEEncodingValueMapper::byteBuffer(platform::foundation::Data value) {
  auto owner = std::make_shared<const platform::foundation::Data>(std::move(value));
  // The span is taken before owner is moved from; moving the shared pointer leaves the data where
  // it is, so the span stays valid.
  const std::span<const std::uint8_t> bytes(*owner);
  return byteBuffer(std::move(owner), bytes);
}

KELFILEEncodingValueMapper KELFILEEncodingValueMapper::byteBuffer(std::shared_ptr<const void> owner,
                                                                  std::span<const std::uint8_t> bytes) {
  KELFILEEncodingValueMapper mapper;
  mapper.owner_ = std::move(owner);
  mapper.bytes_ = bytes;
  return mapper;
}

KELFILEEncodingValueMapper KELFILEEncodingValueMapper::string(KELFILEStringEncoding encoding, std::string value) {
  KELFILEEncodingValueMapper mapper;
  mapper.isByteBuffer_ = false;
  mapper.encoding_ = encoding;
  mapper.text_ = std::move(value);
  return mapper;
}

// Bytes are compared by content and the owner is left out, so equal bytes in two buffers are
// equal.
bool operator==(const KELFILEEncodingValueMapper& a, const KELFILEEncodingValueMapper& b) {
  return a.isByteBuffer_ == b.isByteBuffer_ && std::ranges::equal(a.bytes_, b.bytes_) && a.encoding_ == b.encoding_ &&
         a.text_ == b.text_;
}

}  // namespace tideway::filesystem::filelib
