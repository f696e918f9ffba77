#include "filesystem/filelib/KELFILEEncoding.hpp"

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
  KELFILEEncodingValueMapper mapper;
  mapper.bytes_ = std::move(value);
  return mapper;
}

KELFILEEncodingValueMapper KELFILEEncodingValueMapper::string(KELFILEStringEncoding encoding, std::string value) {
  KELFILEEncodingValueMapper mapper;
  mapper.isByteBuffer_ = false;
  mapper.encoding_ = encoding;
  mapper.text_ = std::move(value);
  return mapper;
}

}  // namespace tideway::filesystem::filelib
