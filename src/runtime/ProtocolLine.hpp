#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/Json.hpp"
#include "json/JsonText.hpp"

namespace tideway::runtime {

// A protocol line written straight into its text, field by field in the bridge's order, without
// building the object first: the line of a small answer then costs one allocation.
class ProtocolLine {
 public:
  explicit ProtocolLine(std::string_view type, std::size_t dataSize = 0);
  ProtocolLine& text(std::string_view key, std::string_view value);
  ProtocolLine& flag(std::string_view key, bool value);
  ProtocolLine& count(std::string_view key, std::size_t value);
  ProtocolLine& object(std::string_view key, const json::JsonObject& value);
  // A nested object: the fields up to close() are its own.
  ProtocolLine& open(std::string_view key);
  ProtocolLine& close();
  std::string finish() &&;
  // Ends the line with `key`'s object and hands it over in pieces, its long plain strings straight from
  // the object (see json::writeJsonInPieces).
  void finishInPieces(std::string_view key, const json::JsonObject& value, const json::JsonPiece& piece) &&;

 private:
  void key(std::string_view key);
  std::string text_;
  bool first_ = false;
};

// About the text size of an answer's or event's data (its strings), for reserving its line.
std::size_t dataSize(const std::optional<json::JsonObject>& data);

}  // namespace tideway::runtime
