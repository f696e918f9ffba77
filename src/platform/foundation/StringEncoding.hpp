#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tideway::platform::foundation {

// The text encodings the platform converts between bytes and text (text in memory is UTF-8).
enum class StringEncoding { ascii, utf8, utf16 };

enum class ByteOrder { bigEndian, littleEndian };

// The encoding's name for people: "ASCII", "Unicode (UTF-8)", "Unicode (UTF-16)".
std::string localizedName(StringEncoding encoding);

// The bytes as text, or nothing when they are not valid in the encoding; nothing is ever replaced.
// UTF-16: a leading byte-order mark picks the byte order and is dropped; without one, `defaultOrder` is
// used. `detectedOrder`, when given, receives the order the bytes were read in.
std::optional<std::string> decodeString(const std::uint8_t* bytes, std::size_t count, StringEncoding encoding,
                                        ByteOrder defaultOrder = ByteOrder::bigEndian,
                                        ByteOrder* detectedOrder = nullptr);
std::optional<std::string> decodeString(const std::vector<std::uint8_t>& bytes, StringEncoding encoding);
// UTF-16 code units in the given byte order; a leading byte-order mark is read as a character.
std::optional<std::string> decodeUTF16(const std::uint8_t* bytes, std::size_t count, ByteOrder order);

// The text in the encoding, or nothing when the encoding cannot represent it (or the text is not valid
// UTF-8). UTF-16 is written as a byte-order mark followed by little-endian code units.
std::optional<std::vector<std::uint8_t>> encodeString(std::string_view text, StringEncoding encoding);

}  // namespace tideway::platform::foundation
