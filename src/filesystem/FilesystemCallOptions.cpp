/*
 * Translates the text options of a filesystem call into the file library's types: directory names
 * into search paths, the encoding name into an encoding, and the write payload into a value
 * mapper. The readers keep no state, but reading the payload changes the call, because its text is
 * moved out. The payload reader asks the encoding reader whether that text is to be stored as text
 * or decoded to bytes.
 */
#include "filesystem/FilesystemCallOptions.hpp"

#include <array>
#include <memory>
#include <span>
#include <utility>

#include "host/Base64.hpp"

namespace tideway::filesystem {

using filelib::KELFILEDirectoryType;
using filelib::KELFILEEncoding;
using filelib::KELFILEEncodingValueMapper;
using filelib::KELFILESearchPath;
using filelib::KELFILEStringEncoding;

// Several names share the document directory, so the mapping cannot be turned back into the name
// that was given.
std::optional<KELFILEDirectoryType> directoryType(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, KELFILEDirectoryType>, 9> kNames{{
      {"CACHE", KELFILEDirectoryType::cache},
      {"DATA", KELFILEDirectoryType::document},
      {"DOCUMENTS", KELFILEDirectoryType::document},
      {"EXTERNAL", KELFILEDirectoryType::document},
      {"EXTERNAL_CACHE", KELFILEDirectoryType::document},
      {"EXTERNAL_STORAGE", KELFILEDirectoryType::document},
      {"LIBRARY", KELFILEDirectoryType::library},
      {"LIBRARY_NO_CLOUD", KELFILEDirectoryType::notSyncedLibrary},
      {"TEMPORARY", KELFILEDirectoryType::temporary},
  }};
  for (const auto& [candidate, type] : kNames) {
    if (candidate == name) return type;
  }
  return std::nullopt;
}

KELFILESearchPath getSearchPath(const host::PluginCall& call, std::string_view key) {
  const auto name = call.getString(key);
  if (!name || name->empty()) return KELFILESearchPath::raw();
  // A misspelt or lower-case name such as "cache" ends up in the document directory, not as a raw
  // path.
  return KELFILESearchPath::directory(directoryType(*name).value_or(KELFILEDirectoryType::document));
}

// Unlike the overload above, an unknown name does not fall back to the document directory: "cache"
// gives `withDefault` here.
KELFILESearchPath getSearchPath(const host::PluginCall& call, std::string_view key, const KELFILESearchPath& withDefault) {
  const auto name = call.getString(key);
  const auto type = name ? directoryType(*name) : std::nullopt;
  return type ? KELFILESearchPath::directory(*type) : withDefault;
}

KELFILEEncoding getEncoding(const host::PluginCall& call) {
  const auto name = call.getString("encoding");
  if (!name) return KELFILEEncoding::byteBuffer();
  if (*name == "ascii") return KELFILEEncoding::string(KELFILEStringEncoding::ascii);
  if (*name == "utf16") return KELFILEEncoding::string(KELFILEStringEncoding::utf16);
  return KELFILEEncoding::string(KELFILEStringEncoding::utf8);
}

// The payload is taken out of the call's options and decoded where it lies: a write of many megabytes
// copies nothing, and its bytes are written from the text's own buffer.
std::optional<KELFILEEncodingValueMapper> getEncodingMapper(const host::PluginCall& call) {
  auto taken = call.takeString("data");
  if (!taken) return std::nullopt;
  const KELFILEEncoding encoding = getEncoding(call);
  if (!encoding.isByteBuffer()) return KELFILEEncodingValueMapper::string(encoding.stringEncoding(), std::move(*taken));
  // The mapper's bytes point into this string, so it lives on the heap under shared ownership.
  // Moving the pointer leaves the characters where they are, while moving a short std::string
  // itself could relocate them.
  auto data = std::make_shared<std::string>(std::move(*taken));
  // Decoding in place works because Base64 shrinks: the four characters "TWFu" become three bytes.
  const auto size = host::decodeBase64OrDataURLInPlace(data->data(), data->size());
  if (!size) return std::nullopt;
  // The string keeps its old length after decoding, so only the first `*size` bytes are content.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data->data()), *size);
  return KELFILEEncodingValueMapper::byteBuffer(std::move(data), bytes);
}

}  // namespace tideway::filesystem
