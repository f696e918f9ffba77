#include "runtime/ProtocolLine.hpp"

#include <cstring>

namespace tideway::runtime {

ProtocolLine::ProtocolLine(std::string_view type, std::size_t dataSize) {
  constexpr std::string_view head = R"({"type":")";
  text_.reserve(96 + dataSize);
  text_.append(head).append(type).push_back('"');
}

ProtocolLine& ProtocolLine::text(std::string_view key, std::string_view value) {
  this->key(key);
  json::appendJsonString(text_, value);
  return *this;
}

ProtocolLine& ProtocolLine::flag(std::string_view key, bool value) {
  this->key(key);
  text_.append(value ? std::string_view("true") : std::string_view("false"));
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
  first_ = true;
  return *this;
}

ProtocolLine& ProtocolLine::close() {
  text_ += '}';
  first_ = false;
  return *this;
}

std::string ProtocolLine::finish() && {
  text_ += '}';
  return std::move(text_);
}

void ProtocolLine::finishInPieces(std::string_view key, const json::JsonObject& value, const json::JsonPiece& piece) && {
  this->key(key);
  if (!json::writeJsonInPieces(value, text_, piece)) return;
  text_ += '}';
  piece(text_);
}

// The bridge's own keys need no escapes; the key and its punctuation go in as one piece.
void ProtocolLine::key(std::string_view key) {
  char piece[32];
  if (key.size() + 4 > sizeof piece) {
    text_.append(first_ ? "\"" : ",\"").append(key).append("\":");
  } else {
    std::size_t at = 0;
    if (!first_) piece[at++] = ',';
    piece[at++] = '"';
    std::memcpy(piece + at, key.data(), key.size());
    at += key.size();
    piece[at++] = '"';
    piece[at++] = ':';
    text_.append(piece, at);
  }
  first_ = false;
}

std::size_t dataSize(const std::optional<json::JsonObject>& data) {
  std::size_t size = 0;
  if (!data) return size;
  for (std::size_t i = 0; i < data->size(); ++i) {
    if (const std::string* text = data->valueAt(i).asString()) size += text->size();
  }
  return size;
}

}  // namespace tideway::runtime
