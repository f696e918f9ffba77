#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "filesystem/filelib/KELFILEEncoding.hpp"
#include "filesystem/filelib/KELFILESearchPath.hpp"
#include "host/PluginCall.hpp"

namespace tideway::filesystem {

// The plugin's readers of its call options.

// A directory name of the web application ("DOCUMENTS", "CACHE", ...) as a directory type; exact and
// case-sensitive; nothing for any other text.
std::optional<filelib::KELFILEDirectoryType> directoryType(std::string_view name);

// A directory option: absent or empty → raw; a known name → that directory; any other text → Documents.
filelib::KELFILESearchPath getSearchPath(const host::PluginCall& call, std::string_view key);
// A directory option with a fallback for absent, empty and unknown names.
filelib::KELFILESearchPath getSearchPath(const host::PluginCall& call, std::string_view key,
                                         const filelib::KELFILESearchPath& withDefault);

// "encoding": absent (or not text) → bytes as Base64; "ascii", "utf16"; any other text → UTF-8.
filelib::KELFILEEncoding getEncoding(const host::PluginCall& call);

// The write payload from "data" and "encoding": text in its encoding, or the bytes the host's decoder
// yields for Base64 text or a data URL. Nothing when "data" is not text or does not decode.
std::optional<filelib::KELFILEEncodingValueMapper> getEncodingMapper(const host::PluginCall& call);

}  // namespace tideway::filesystem
