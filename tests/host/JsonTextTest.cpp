// The bridge's JSON text: what is read and what is written.
#include <gtest/gtest.h>

#include <cmath>

#include "host/JsonText.hpp"

namespace tideway::host {
namespace {

TEST(JsonText, WritesEveryKindAndEscapesWhatJsonNeeds) {
  struct Case {
    JsonValue value;
    std::string text;
  };
  // Whole numbers lose their fraction, and NaN, which JSON cannot express, becomes null. Invalid
  // UTF-8 is replaced byte by byte: the lone 0xFF gives one U+FFFD, the cut two-byte sequence
  // gives two. Object members keep the order they were given in, so "b" stays before "a".
  const std::vector<Case> cases = {
      {JsonValue(), "null"},
      {JsonValue(true), "true"},
      {JsonValue(3.0), "3"},
      {JsonValue(-0.5), "-0.5"},
      {JsonValue(1e300), "1e+300"},
      {JsonValue(std::nan("")), "null"},
      {JsonValue("plain text that is longer than a word"), R"("plain text that is longer than a word")"},
      {JsonValue("quote \" backslash \\ tab \t line\nbell \x07"), R"("quote \" backslash \\ tab \t line\nbell \u0007")"},
      {JsonValue("UTF-8 stays: \xE2\x9A\xA1 é"), "\"UTF-8 stays: \xE2\x9A\xA1 é\""},
      {JsonValue("bad \xFF byte and a cut \xE2\x9A"), "\"bad \xEF\xBF\xBD byte and a cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {JsonValue(JsonArray{1, "a", JsonArray{}}), R"([1,"a",[]])"},
      {JsonValue(JsonObject{{"b", 1}, {"a", JsonObject{}}}), R"({"b":1,"a":{}})"},
      {JsonValue(Date(1766219400.0)), R"("2025-12-20T08:30:00.000Z")"},
  };
  for (const auto& c : cases) EXPECT_EQ(toJsonText(c.value), c.text);
}

TEST(JsonText, ReadsDocumentsAndTaggedDatesOnlyWhenAsked) {
  const std::string text = R"({"n":12345678901,"s":"a\u00e9\n","at":{"$date":"2025-12-20T08:30:00.000Z"},"x":[null,false]})";
  const auto plain = parseJson(text);
  ASSERT_TRUE(plain);
  const JsonObject& object = *plain->asObject();
  EXPECT_EQ(object.getDouble("n"), 12345678901.0);
  EXPECT_EQ(object.getString("s"), "a\xC3\xA9\n");
  // Without the option, the "$date" wrapper is an ordinary object and is written back unchanged.
  EXPECT_TRUE(object.getObject("at"));
  EXPECT_EQ(toJsonText(*plain), R"({"n":12345678901,"s":"aé\n","at":{"$date":"2025-12-20T08:30:00.000Z"},"x":[null,false]})");

  JsonParseOptions dated;
  dated.taggedDates = true;
  const auto withDates = parseJson(text, dated);
  ASSERT_TRUE(withDates);
  // Asserted rather than expected, because the next line dereferences the date.
  ASSERT_TRUE(withDates->asObject()->find("at")->asDate());
  EXPECT_EQ(withDates->asObject()->find("at")->asDate()->timeIntervalSince1970(), 1766219400.0);
}

TEST(JsonText, RefusesWhatIsNotOneValidDocument) {
  std::string error;
  // In order: nothing at all, an unclosed object, a trailing comma, a second document, a byte that
  // is not UTF-8, a cut literal and a missing colon.
  for (const std::string text : {"", "{", "[1,]", "{} {}", "\"\xFF\"", "nul", "{\"a\" 1}"}) {
    EXPECT_FALSE(parseJson(text, {}, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
  JsonParseOptions shallow;
  // The limit is inclusive: eight nested arrays are read, a ninth is refused. Both texts are well
  // formed, so depth alone decides.
  shallow.maxDepth = 8;
  EXPECT_TRUE(parseJson(std::string(8, '[') + std::string(8, ']'), shallow));
  EXPECT_FALSE(parseJson(std::string(9, '[') + std::string(9, ']'), shallow, &error));
  // The message is compared word for word, so rewording it in the parser breaks this test.
  EXPECT_EQ(error, "nesting too deep");
}

}  // namespace
}  // namespace tideway::host
