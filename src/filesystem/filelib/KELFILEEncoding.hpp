#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/foundation/StringEncoding.hpp"
#include "platform/foundation/Value.hpp"

namespace tideway::filesystem::filelib {

// The text encodings file content can be read and written in; the raw value is the case's name.
enum class KELFILEStringEncoding { ascii, utf8, utf16 };

std::string rawValue(KELFILEStringEncoding encoding);
platform::foundation::StringEncoding platformEncoding(KELFILEStringEncoding encoding);

// How content is read: decoded as text in an encoding, or delivered as the bytes themselves.
class KELFILEEncoding {
 public:
  static KELFILEEncoding byteBuffer() { return KELFILEEncoding(false, KELFILEStringEncoding::utf8); }
  static KELFILEEncoding string(KELFILEStringEncoding encoding) { return KELFILEEncoding(true, encoding); }

  bool isByteBuffer() const { return !isString_; }
  KELFILEStringEncoding stringEncoding() const { return encoding_; }  // for string only
  friend bool operator==(const KELFILEEncoding&, const KELFILEEncoding&) = default;

 private:
  KELFILEEncoding(bool isString, KELFILEStringEncoding encoding) : isString_(isString), encoding_(encoding) {}
  bool isString_;
  KELFILEStringEncoding encoding_;
};

// Content in memory, as a read result or a write payload: bytes, or a text with its encoding. Bytes may
// live in a buffer the mapper shares with whoever made them (a reader's long-lived buffer, the buffer a
// payload was decoded in): the owner keeps that buffer alive as long as the mapper needs it.
class KELFILEEncodingValueMapper {
 public:
  static KELFILEEncodingValueMapper byteBuffer(platform::foundation::Data value);
  static KELFILEEncodingValueMapper byteBuffer(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
  static KELFILEEncodingValueMapper string(KELFILEStringEncoding encoding, std::string value);

  bool isByteBuffer() const { return isByteBuffer_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }  // byteBuffer
  KELFILEStringEncoding encoding() const { return encoding_; }   // string
  const std::string& text() const { return text_; }              // string
  friend bool operator==(const KELFILEEncodingValueMapper& a, const KELFILEEncodingValueMapper& b);

 private:
  KELFILEEncodingValueMapper() = default;
  bool isByteBuffer_ = true;
  std::shared_ptr<const void> owner_;  // holds what bytes_ points into
  std::span<const std::uint8_t> bytes_;
  KELFILEStringEncoding encoding_ = KELFILEStringEncoding::utf8;
  std::string text_;
};

}  // namespace tideway::filesystem::filelib
