#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"

namespace tideway::platform::foundation {

// The application bundle: its information dictionary (may be absent), its localizations and its
// resource folder (which holds the web application's www/ and public/ folders). The runtime fills the
// main bundle from its configuration at start-up.
class Bundle {
 public:
  static Bundle& main();

  void configure(std::optional<Dictionary> infoDictionary, std::vector<std::string> localizations,
                 std::string resourcePath);

  std::optional<Dictionary> infoDictionary() const;
  std::vector<std::string> localizations() const;
  // The localizations ordered by the user's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): the best
  // match first; the bundle's own order when none matches; empty when the bundle has none.
  std::vector<std::string> preferredLocalizations() const;
  std::string resourcePath() const;

  // The application's string tables, by localization: key → translated text.
  using StringTables = std::map<std::string, std::map<std::string, std::string>>;
  void setStringTables(StringTables tables);
  // The text for `key` in the first preferred localization whose table holds it; nothing when none does.
  std::optional<std::string> localizedString(const std::string& key) const;

 private:
  mutable std::mutex mutex_;
  std::optional<Dictionary> infoDictionary_;
  std::vector<std::string> localizations_;
  std::string resourcePath_;
  StringTables stringTables_;
};

}  // namespace tideway::platform::foundation
