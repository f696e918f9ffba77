/*
 * Builds one JSON object by appending to a string: the constructor writes the opening brace and
 * the type, field calls add to it, and finish or finishInPieces closes the object and uses the
 * line up. Nesting is not checked, so each open needs its close before the line ends.
 */
#include "runtime/ProtocolLine.hpp"

namespace tideway::runtime {

ProtocolLine::ProtocolLine(std::string_view type, std::size_t dataSize) {
  text_.reserve(96 + dataSize);
  text_ += R"({"type":")";
  text_ += type;
  text_ += '"';
}

ProtocolLine& ProtocolLine::text(std::string_view key, std::string_view value) {
  this->key(key);
  json::appendJsonString(text_, value);
  return *this;
}

ProtocolLine& ProtocolLine::flag(std::string_view key, bool value) {
  this->key(key);
  text_ += value ? "true" : "false";
  return *this;
}

ProtocolLine& ProtocolLine::count(std::string_view key, std::size_t value) {
  this->key(key);
  text_ += std::to_string(value);
  return *this;
}

ProtocolLine& ProtocolLine::object(std::string_view key, const json::JsonObject& value) {
  this->key(key);
  json::appendJsonText(text_, value);
  return *this;
}

ProtocolLine& ProtocolLine::open(std::string_view key) {
  this->key(key);
  text_ += '{';
  // The next key then follows the brace without a comma, as in "error":{"message":"x".
  first_ = true;
  return *this;
}

ProtocolLine& ProtocolLine::close() {
  text_ += '}';
  // Even an empty nested object is a field, so the next key needs a comma.
  first_ = false;
  return *this;
}

std::string ProtocolLine::finish() && {
  text_ += '}';
  return std::move(text_);
}

void ProtocolLine::finishInPieces(std::string_view key, const json::JsonObject& value, const json::JsonPiece& piece) && {
  this->key(key);
  // On false the closing brace is not sent.
  if (!json::writeJsonInPieces(value, text_, piece)) return;
  text_ += '}';
  piece(text_);
}

void ProtocolLine::key(std::string_view key) {
  if (!first_) text_ += ',';
  first_ = false;
  text_ += '"';
  text_ += key;  // the bridge's own keys need no escapes
  text_ += R"(":)";
}

std::size_t dataSize(const std::optional<json::JsonObject>& data) {
  std::size_t size = 0;
  if (!data) return size;
  for (std::size_t i = 0; i < data->size(); ++i) {
    // Only top-level strings count: {"a":"xyz","n":5} gives 3.
    if (const std::string* text = data->valueAt(i).asString()) size += text->size();
  }
  return size;
}

}  // namespace tideway::runtime
