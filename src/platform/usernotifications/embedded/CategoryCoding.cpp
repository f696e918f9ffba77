/*
 * Turns notification categories into JSON text for the store and back again. encodeCategories
 * writes an array with one object per category and its actions nested inside, and decodeCategories
 * reads the same keys. An identifier is required for each category and action, and one without it
 * makes the whole text unreadable, while other absent fields get defaults.
 */
#include "platform/usernotifications/embedded/CategoryCoding.hpp"

#include "json/Json.hpp"
#include "json/JsonText.hpp"

namespace tideway::platform::usernotifications::embedded {

using json::JsonArray;
using json::JsonObject;

namespace {

JsonObject encodeAction(const NotificationAction& action) {
  JsonObject out{{"identifier", action.identifier}, {"title", action.title}, {"options", static_cast<double>(action.options)}};
  // The key is written only for an action that takes text, because its mere presence makes
  // decodeAction build a text action again.
  if (action.textInput) {
    out.set("textInput", JsonObject{{"buttonTitle", action.textInput->buttonTitle},
                                    {"placeholder", action.textInput->placeholder}});
  }
  return out;
}

std::optional<NotificationAction> decodeAction(const JsonObject& json) {
  auto identifier = json.getString("identifier");
  if (!identifier) return std::nullopt;
  NotificationAction action = NotificationAction::make(
      *identifier, json.getString("title").value_or(""), static_cast<NotificationActionOptions>(json.getInt("options").value_or(0)));
  if (auto field = json.getObject("textInput")) {
    // An object without a button title gets the default one, so {"textInput": {}} still decodes to
    // a usable text action.
    action.textInput = NotificationAction::TextInput{field->getString("buttonTitle").value_or(kDefaultTextInputButtonTitle),
                                                     field->getString("placeholder").value_or("")};
  }
  return action;
}

}  // namespace

std::string encodeCategories(const std::vector<NotificationCategory>& categories) {
  JsonArray out;
  for (const auto& category : categories) {
    JsonArray actions;
    for (const auto& action : category.actions) actions.emplace_back(encodeAction(action));
    JsonArray intents;
    for (const auto& intent : category.intentIdentifiers) intents.emplace_back(intent);
    out.emplace_back(JsonObject{{"identifier", category.identifier},
                                {"actions", std::move(actions)},
                                {"intentIdentifiers", std::move(intents)},
                                {"hiddenPreviewsBodyPlaceholder", category.hiddenPreviewsBodyPlaceholder},
                                {"options", static_cast<double>(category.options)}});
  }
  return json::toJsonText(out);
}

std::optional<std::vector<NotificationCategory>> decodeCategories(const std::string& text) {
  const auto parsed = json::parseJson(text);
  // list points into parsed, which therefore has to live until the loop below is done.
  const JsonArray* list = parsed ? parsed->asArray() : nullptr;
  // An empty array passes this check and gives an empty list, so "no categories" stays distinct
  // from text that cannot be read.
  if (!list) return std::nullopt;
  std::vector<NotificationCategory> categories;
  for (const auto& element : *list) {
    const JsonObject* json = element.asObject();
    if (!json || !json->getString("identifier")) return std::nullopt;
    NotificationCategory category;
    category.identifier = *json->getString("identifier");
    for (const auto& action : json->getArray("actions").value_or(JsonArray{})) {
      const JsonObject* object = action.asObject();
      auto decoded = object ? decodeAction(*object) : std::nullopt;
      // One bad action rejects the whole text, so a caller does not get a category with some of
      // its actions silently gone.
      if (!decoded) return std::nullopt;
      category.actions.push_back(std::move(*decoded));
    }
    for (const auto& intent : json->getArray("intentIdentifiers").value_or(JsonArray{})) {
      // An intent that is not a string is skipped, unlike a bad action: ["a", 5, "b"] gives "a"
      // and "b".
      if (const auto* name = intent.asString()) category.intentIdentifiers.push_back(*name);
    }
    category.hiddenPreviewsBodyPlaceholder = json->getString("hiddenPreviewsBodyPlaceholder").value_or("");
    category.options = static_cast<NotificationCategoryOptions>(json->getInt("options").value_or(0));
    categories.push_back(std::move(category));
  }
  return categories;
}

}  // namespace tideway::platform::usernotifications::embedded
