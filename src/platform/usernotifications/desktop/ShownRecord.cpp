/*
 * Keeps the record of shown notifications as a small JSON file. Loading drops ids it cannot use
 * rather than failing; saving writes a file beside the old one and renames it over, so a reader in
 * the other process meets either the old record or the new.
 */
#include "platform/usernotifications/desktop/ShownRecord.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/Json.hpp"
#include "json/JsonText.hpp"

namespace tideway::platform::usernotifications::desktop {

ShownRecord ShownRecord::load(const std::string& path) {
  ShownRecord record;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const auto parsed = json::parseJson(text.str());
  const json::JsonObject* object = parsed ? parsed->asObject() : nullptr;
  if (!object) return record;
  record.service = object->getString("service").value_or("");
  const auto ids = object->getObject("ids").value_or(json::JsonObject{});
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto id = ids.valueAt(i).asInteger();
    // 4294967295 still fits; 4294967296 would wrap to 0 in the cast and is dropped.
    if (id && *id > 0 && *id <= UINT32_MAX) record.serverIds[ids.keys()[i]] = static_cast<std::uint32_t>(*id);
  }
  return record;
}

bool ShownRecord::save(const std::string& path) const {
  json::JsonObject ids;
  // A double holds a 32-bit id exactly.
  for (const auto& [identifier, id] : serverIds) ids.set(identifier, static_cast<double>(id));
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << json::toJsonText(json::JsonObject{{"service", service}, {"ids", std::move(ids)}});
    // On failure the rename is not reached, so the old record stays.
    if (!out.flush()) return false;
  }
  std::error_code failure;
  std::filesystem::rename(temporary, path, failure);
  return !failure;
}

}  // namespace tideway::platform::usernotifications::desktop
