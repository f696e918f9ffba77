#pragma once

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

// Content in memory, as a read result or a write payload: bytes, or a text with its encoding.
class KELFILEEncodingValueMapper {
 public:
  static KELFILEEncodingValueMapper byteBuffer(platform::foundation::Data value);
  static KELFILEEncodingValueMapper string(KELFILEStringEncoding encoding, std::string value);

  bool isByteBuffer() const { return isByteBuffer_; }
  const platform::foundation::Data& bytes() const { return bytes_; }  // byteBuffer
  KELFILEStringEncoding encoding() const { return encoding_; }        // string
  const std::string& text() const { return text_; }                   // string
  friend bool operator==(const KELFILEEncodingValueMapper&, const KELFILEEncodingValueMapper&) = default;

 private:
  KELFILEEncodingValueMapper() = default;
  bool isByteBuffer_ = true;
  platform::foundation::Data bytes_;
  KELFILEStringEncoding encoding_ = KELFILEStringEncoding::utf8;
  std::string text_;
};

}  // namespace tideway::filesystem::filelib
