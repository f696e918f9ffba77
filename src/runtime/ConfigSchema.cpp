/*
 * Checks a configuration text against the built-in schema in two passes over one parsed document:
 * valijson finds the values the schema forbids, and a separate walk finds unknown keys, which are
 * only warnings. checkConfig parses first and stops at a syntax error. The validator's raw results
 * then go through failures, which drops reports on enclosing objects and has describe turn the
 * rest into lines with a path. Two forms of the schema are built on first use and kept: the strict
 * JSON document, read by the walk and the messages, and a relaxed copy for valijson.
 */
#include "runtime/ConfigSchema.hpp"

#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <algorithm>
#include <memory>
#include <set>

namespace tideway::runtime {

// The configuration is read here with nlohmann::json, which says where a syntax error is, and checked
// with valijson against the schema. The values themselves are read by RuntimeConfig, as JSON values.

namespace {

using nlohmann::json;

// The closing line about further values comes on top of these, so failures returns at most 21
// entries.
constexpr std::size_t kMostFailuresShown = 20;

// Null both when the value is not an object and when the key is absent, so lookups can be chained
// without a throw. The pointer leads into `object` and is good only while that stays alive and
// unchanged.
const json* member(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const json& schemaDocument() {
  static const json schema = json::parse(configSchemaText());
  return schema;
}

// The validator's copy of the schema allows unknown keys: they are warnings, found separately.
void allowUnknownKeys(json& schema) {
  if (schema.is_object()) {
    // Only a boolean is switched; an additionalProperties that is itself a schema stays, so values
    // under unlisted keys are still checked against it.
    if (auto found = schema.find("additionalProperties"); found != schema.end() && found->is_boolean()) *found = true;
    for (auto& [key, value] : schema.items()) allowUnknownKeys(value);
  } else if (schema.is_array()) {
    for (auto& value : schema) allowUnknownKeys(value);
  }
}

const valijson::Schema& validationSchema() {
  static const std::unique_ptr<valijson::Schema> schema = [] {
    // Relaxes a copy, because findUnknownKeys still needs the strict document: a false
    // additionalProperties is its sign to warn.
    json relaxed = schemaDocument();
    allowUnknownKeys(relaxed);
    auto parsed = std::make_unique<valijson::Schema>();
    valijson::SchemaParser(valijson::SchemaParser::kDraft7)
        .populateSchema(valijson::adapters::NlohmannJsonAdapter(relaxed), *parsed);
    return parsed;
  }();
  return *schema;
}

std::string joined(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// The schema of a member: its "properties" entry, else the "additionalProperties" schema.
const json* memberSchema(const json* schema, const std::string& key) {
  // A null schema passes through, so describe can go on down the value after the schema has run
  // out.
  if (!schema) return nullptr;
  if (const json* properties = member(*schema, "properties")) {
    if (const json* found = member(*properties, key)) return found;
  }
  const json* additional = member(*schema, "additionalProperties");
  // A boolean additionalProperties says nothing about the member's own shape, so it counts as no
  // schema.
  return additional && additional->is_object() ? additional : nullptr;
}

void findUnknownKeys(const json& value, const json& schema, const std::string& path, std::vector<std::string>& warnings) {
  if (value.is_object()) {
    const json* additional = member(schema, "additionalProperties");
    for (const auto& [key, child] : value.items()) {
      // A known key is descended into. An unknown one is reported once, without a look at what it
      // holds, and only where additionalProperties is false; where that is true or absent the key
      // passes silently.
      if (const json* childSchema = memberSchema(&schema, key)) {
        findUnknownKeys(child, *childSchema, joined(path, key), warnings);
      } else if (additional && *additional == false) {
        warnings.push_back(joined(path, key) + ": unknown key");
      }
    }
  } else if (value.is_array()) {
    const json* items = member(schema, "items");
    if (!items) return;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The index joins the path without a dot: element 2 of "list" is "list[2]", and its key
      // "name" then gives "list[2].name".
      findUnknownKeys(value[i], *items, path + "[" + std::to_string(i) + "]", warnings);
    }
  }
}

bool hasType(const json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  // A number written as 3.0 is parsed as floating point, so it is a "number" but not an "integer";
  // 3 is both.
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "null") return value.is_null();
  return false;
}

// What the schema expects where a value failed: its type, else its choices.
std::string expectation(const json& value, const json& schema, const std::string& described) {
  std::vector<std::string> types;
  if (const json* type = member(schema, "type")) {
    if (type->is_string()) types.push_back(type->get<std::string>());
    if (type->is_array()) {
      for (const auto& each : *type) {
        if (each.is_string()) types.push_back(each.get<std::string>());
      }
    }
  }
  // The type is named only when none of the allowed ones fits: 5 against ["string", "null"] gives
  // "expected string or null". A value of a fitting type failed for another reason, so the enum or
  // the validator's own words follow.
  if (!types.empty() && std::none_of(types.begin(), types.end(), [&](const auto& t) { return hasType(value, t); })) {
    std::string text = "expected " + types.front();
    for (std::size_t i = 1; i < types.size(); ++i) text += " or " + types[i];
    return text;
  }
  if (const json* choices = member(schema, "enum"); choices && choices->is_array()) {
    std::string text = "expected one of";
    // dump keeps the JSON quotes, so the string "1" and the number 1 look different in the list.
    for (std::size_t i = 0; i < choices->size(); ++i) text += (i ? ", " : " ") + (*choices)[i].dump();
    return text;
  }
  return described;
}

// One failure of the validator, at its deepest point: "bluetooth.world: expected string".
std::string describe(const valijson::ValidationResults::Error& error, const json& document) {
  // Value and schema step down together. A missing value ends the walk; a missing schema only
  // means that the validator's description is used at the end.
  const json* value = &document;
  const json* schema = &schemaDocument();
  std::string path;
  // Starts at 1 because the first context element stands for the document itself and has no key.
  for (std::size_t i = 1; i < error.context.size() && value; ++i) {
    const std::string& step = error.context[i];
    // "[world]" has 7 characters, so substr(1, 5) leaves "world".
    const std::string key = step.size() >= 2 ? step.substr(1, step.size() - 2) : step;  // "[key]"
    if (value->is_array()) {
      const std::size_t index = std::stoul(key);
      path += "[" + key + "]";
      value = index < value->size() ? &(*value)[index] : nullptr;
      schema = schema ? member(*schema, "items") : nullptr;
    } else {
      path = joined(path, key);
      value = member(*value, key);
      schema = memberSchema(schema, key);
    }
  }
  const std::string what = value && schema ? expectation(*value, *schema, error.description) : error.description;
  return path.empty() ? what : path + ": " + what;
}

// The validator also reports each enclosing object of a failure; only the failures themselves count.
std::vector<std::string> failures(const valijson::ValidationResults& results, const json& document) {
  // Collects each proper prefix of each context. A failure at root, [bluetooth], [world] enters
  // root and root, [bluetooth] here, so a report on the bluetooth object is dropped below and the
  // one on world stays.
  std::set<std::vector<std::string>> enclosing;
  for (const auto& error : results) {
    for (std::size_t length = 0; length < error.context.size(); ++length) {
      enclosing.emplace(error.context.begin(), error.context.begin() + static_cast<std::ptrdiff_t>(length));
    }
  }
  std::vector<std::string> described;
  for (const auto& error : results) {
    if (enclosing.count(error.context)) continue;
    std::string text = describe(error, document);
    // Different reports on one value can end in the same text, as expectation replaces their
    // descriptions. Repeats are dropped before the limit is tested, so they don't use it up.
    if (std::find(described.begin(), described.end(), text) != described.end()) continue;
    if (described.size() == kMostFailuresShown) {
      described.push_back("(more values the schema does not allow)");
      break;
    }
    described.push_back(std::move(text));
  }
  return described;
}

// "[json.exception.parse_error.101] parse error at line 3, column 14: syntax error ..." without its prefix.
std::string syntaxError(const json::parse_error& error) {
  const std::string text = error.what();
  const auto at = text.find("line ");
  // The text begins at the position; a message without one is kept whole.
  return at == std::string::npos ? text : text.substr(at);
}

// "[json.exception.out_of_range.406] number overflow parsing '1e999'" without its prefix.
std::string withoutPrefix(const json::exception& error) {
  const std::string text = error.what();
  const auto at = text.find("] ");
  return at == std::string::npos ? text : text.substr(at + 2);
}

}  // namespace

ConfigCheck checkConfig(std::string_view text) {
  ConfigCheck check;
  json document;
  try {
    // parse_error derives from json::exception, so its handler has to come first; otherwise syntax
    // errors would lose the form that starts at the line number.
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    check.errors.push_back(syntaxError(error));
    return check;
  } catch (const json::exception& error) {  // a number beyond the double range, say
    check.errors.push_back(withoutPrefix(error));
    return check;
  }
  valijson::ValidationResults results;
  // With strong types nothing is converted to make it fit: the string "5" does not pass as a
  // number.
  valijson::Validator validator(valijson::Validator::kStrongTypes);
  if (!validator.validate(validationSchema(), valijson::adapters::NlohmannJsonAdapter(document), &results)) {
    check.errors = failures(results, document);
  }
  // Runs whether or not validation failed, so errors and warnings are reported together. The
  // strict schema is passed here, not the relaxed one.
  findUnknownKeys(document, schemaDocument(), "", check.warnings);
  return check;
}

}  // namespace tideway::runtime
