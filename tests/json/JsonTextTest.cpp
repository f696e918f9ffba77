// The bridge's JSON text: what is read and what is written.
#include <gtest/gtest.h>

#include <cmath>

#include "json/JsonText.hpp"

namespace tideway::json {
namespace {

TEST(JsonText, WritesEveryKindAndEscapesWhatJsonNeeds) {
  struct Case {
    json::JsonValue value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {json::JsonValue(), "null"},
      {json::JsonValue(true), "true"},
      {json::JsonValue(3.0), "3"},
      {json::JsonValue(-0.5), "-0.5"},
      {json::JsonValue(1e300), "1e+300"},
      {json::JsonValue(std::nan("")), "null"},
      {json::JsonValue("plain text that is longer than a word"), R"("plain text that is longer than a word")"},
      {json::JsonValue("quote \" backslash \\ tab \t line\nbell \x07"), R"("quote \" backslash \\ tab \t line\nbell \u0007")"},
      {json::JsonValue("UTF-8 stays: \xE2\x9A\xA1 é"), "\"UTF-8 stays: \xE2\x9A\xA1 é\""},
      {json::JsonValue("bad \xFF byte and a cut \xE2\x9A"), "\"bad \xEF\xBF\xBD byte and a cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {json::JsonValue(json::JsonArray{1, "a", json::JsonArray{}}), R"([1,"a",[]])"},
      {json::JsonValue(json::JsonObject{{"b", 1}, {"a", json::JsonObject{}}}), R"({"b":1,"a":{}})"},
      {json::JsonValue(Date(1766219400.0)), R"("2025-12-20T08:30:00.000Z")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::toJsonText(c.value), c.text);
}

TEST(JsonText, ReadsDocumentsAndTaggedDatesOnlyWhenAsked) {
  const std::string text = R"({"n":12345678901,"s":"a\u00e9\n","at":{"$date":"2025-12-20T08:30:00.000Z"},"x":[null,false]})";
  const auto plain = json::parseJson(text);
  ASSERT_TRUE(plain);
  const json::JsonObject& object = *plain->asObject();
  EXPECT_EQ(object.getDouble("n"), 12345678901.0);
  EXPECT_EQ(object.getString("s"), "a\xC3\xA9\n");
  EXPECT_TRUE(object.getObject("at"));
  EXPECT_EQ(json::toJsonText(*plain), R"({"n":12345678901,"s":"aé\n","at":{"$date":"2025-12-20T08:30:00.000Z"},"x":[null,false]})");

  json::JsonParseOptions dated;
  dated.taggedDates = true;
  const auto withDates = json::parseJson(text, dated);
  ASSERT_TRUE(withDates);
  ASSERT_TRUE(withDates->asObject()->find("at")->asDate());
  EXPECT_EQ(withDates->asObject()->find("at")->asDate()->timeIntervalSince1970(), 1766219400.0);
}

TEST(JsonText, RefusesWhatIsNotOneValidDocument) {
  std::string error;
  for (const std::string text : {"", "{", "[1,]", "{} {}", "\"\xFF\"", "nul", "{\"a\" 1}"}) {
    EXPECT_FALSE(json::parseJson(text, {}, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
  json::JsonParseOptions shallow;
  shallow.maxDepth = 8;
  EXPECT_TRUE(json::parseJson(std::string(8, '[') + std::string(8, ']'), shallow));
  EXPECT_FALSE(json::parseJson(std::string(9, '[') + std::string(9, ']'), shallow, &error));
  EXPECT_EQ(error, "nesting too deep");
}

}  // namespace
}  // namespace tideway::json
