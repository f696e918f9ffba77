/*
 * Keeps the bundle's settings and string tables behind one mutex and finds translated text by the
 * user's languages. Getters return copies, so callers hold no reference into the guarded state.
 * Each lookup reads the environment again, moves the first matching localization to the front and
 * tries the tables in that order.
 */
#include "platform/foundation/Bundle.hpp"

#include <algorithm>
#include <cstdlib>

namespace tideway::platform::foundation {

namespace {

// "de_DE.UTF-8" → "de_DE", "de"
std::vector<std::string> userLanguages() {
  std::vector<std::string> languages;
  auto add = [&](std::string tag) {
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") return;
    languages.push_back(tag);
    const auto cut = tag.find_first_of("_-");
    if (cut != std::string::npos) languages.push_back(tag.substr(0, cut));
  };
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string rest = list;
    std::size_t start = 0;
    while (start <= rest.size()) {
      const auto end = rest.find(':', start);
      add(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Only the first of these that is set and not empty counts, even if add then drops it: LC_ALL=C
  // hides LANG=de_DE.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name); value && *value) {
      add(value);
      break;
    }
  }
  return languages;
}

}  // namespace

Bundle& Bundle::main() {
  static Bundle instance;
  return instance;
}

void Bundle::configure(std::optional<Dictionary> infoDictionary, std::vector<std::string> localizations,
                       std::string resourcePath) {
  std::lock_guard lock(mutex_);
  infoDictionary_ = std::move(infoDictionary);
  localizations_ = std::move(localizations);
  resourcePath_ = std::move(resourcePath);
}

std::optional<Dictionary> Bundle::infoDictionary() const {
  std::lock_guard lock(mutex_);
  return infoDictionary_;
}

std::vector<std::string> Bundle::localizations() const {
  std::lock_guard lock(mutex_);
  return localizations_;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  auto ordered = localizations();
  for (const auto& language : userLanguages()) {
    auto match = std::find(ordered.begin(), ordered.end(), language);
    if (match != ordered.end()) {
      // Moves the match to the front and keeps the others in order: en, fr, de with a match on de
      // becomes de, en, fr.
      std::rotate(ordered.begin(), match, match + 1);
      break;
    }
  }
  return ordered;
}

std::string Bundle::resourcePath() const {
  std::lock_guard lock(mutex_);
  return resourcePath_;
}

void Bundle::setStringTables(StringTables tables) {
  std::lock_guard lock(mutex_);
  stringTables_ = std::move(tables);
}

std::optional<std::string> Bundle::localizedString(const std::string& key) const {
  // Must come before the lock: it locks mutex_ itself through localizations(), and std::mutex
  // can't be locked twice by one thread.
  const auto order = preferredLocalizations();
  std::lock_guard lock(mutex_);
  for (const auto& localization : order) {
    auto table = stringTables_.find(localization);
    if (table == stringTables_.end()) continue;
    if (auto text = table->second.find(key); text != table->second.end()) return text->second;
  }
  return std::nullopt;
}

}  // namespace tideway::platform::foundation
