// The bridge's JSON text: what is read and what is written.
#include <gtest/gtest.h>

#include <cmath>

#include "json/JsonText.hpp"

namespace tideway::json {
namespace {

// Checks the JSON text layer in both directions. Values go through toJsonText and are compared
// with exact text; texts go through parseJson and are compared by value, or must be refused with a
// message. The long-text test sends the same inputs through readJsonObject as well, which hands
// members one by one to a receiver, and expects both readers to agree on the members and on the
// error text.
TEST(JsonText, WritesEveryKindAndEscapesWhatJsonNeeds) {
  struct Case {
    json::JsonValue value;
    std::string text;
  };
  // NaN has no JSON form, so it becomes null. Bytes that are not UTF-8 become U+FFFD, one for each
  // byte: the cut sequence E2 9A gives two. Members keep the order they were given in, "b" before
  // "a".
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
  // With the option set, the same one-member object that was a plain object above is now a date
  // value.
  ASSERT_TRUE(withDates->asObject()->find("at")->asDate());
  EXPECT_EQ(withDates->asObject()->find("at")->asDate()->timeIntervalSince1970(), 1766219400.0);
}

TEST(JsonText, RefusesWhatIsNotOneValidDocument) {
  std::string error;
  // Invalid UTF-8 is refused on reading, although the writer replaces it. A second document after
  // a complete first one is refused too.
  for (const std::string text : {"", "{", "[1,]", "{} {}", "\"\xFF\"", "nul", "{\"a\" 1}"}) {
    EXPECT_FALSE(json::parseJson(text, {}, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
  json::JsonParseOptions shallow;
  shallow.maxDepth = 8;
  // The limit is inclusive: eight open brackets pass with maxDepth 8, the ninth fails.
  EXPECT_TRUE(json::parseJson(std::string(8, '[') + std::string(8, ']'), shallow));
  EXPECT_FALSE(json::parseJson(std::string(9, '[') + std::string(9, ']'), shallow, &error));
  EXPECT_EQ(error, "nesting too deep");
}

// Long texts (a file's content as Base64) are read without the parser's copy: the document reads the
// same whatever stands around them, and a broken one is refused as it would be with a short text.
// The members readJsonObject hands over, taken as values into an object.
class CollectedMembers : public JsonMembers {
 public:
  // The key arrives as a view, so it is copied into a string of its own before it is stored.
  void member(std::string_view key, const JsonMember& value) override { object.set(std::string(key), value.take()); }
  JsonObject object;
};

TEST(JsonText, DocumentsWithLongTextsReadTheSame) {
  std::string a(std::size_t{1} << 20, 'A'), b(std::size_t{3} << 19, 'b');
  // Every seventh character becomes one of five others from the Base64 alphabet, none of which
  // needs an escape. As 7 and 5 share no factor, i % 5 runs through 0, 2, 4, 1, 3, so all five
  // occur.
  for (std::size_t i = 0; i < a.size(); i += 7) a[i] = "+/09z"[i % 5];
  struct Case {
    const char* name;
    std::string text;
    JsonValue value;
  };
  const std::vector<Case> cases = {
      {"a value after escaped texts", R"({"e":"x\"y","k":[1,"z\\"],"data":")" + a + R"(","after":"w"})",
       JsonObject{{"e", "x\"y"}, {"k", JsonArray{1, "z\\"}}, {"data", a}, {"after", "w"}}},
      {"an element", R"(["p",{"q":"r"},")" + a + R"("])", JsonArray{"p", JsonObject{{"q", "r"}}, a}},
      {"a name", "{\"" + a + "\" : 1}", JsonObject{{a, 1}}},
      {"with an escape", R"({"d":")" + a + R"(\n)" + b + R"("})", JsonObject{{"d", a + "\n" + b}}},
      {"with UTF-8", R"({"d":")" + a + "\xC3\xA9\"}", JsonObject{{"d", a + "\xC3\xA9"}}},
      {"two of them", R"({"a":")" + a + R"(","b":")" + b + R"("})", JsonObject{{"a", a}, {"b", b}}},
  };
  for (const auto& c : cases) {
    const auto value = parseJson(c.text);
    ASSERT_TRUE(value) << c.name;
    EXPECT_TRUE(*value == c.value) << c.name;
    // Read member by member, as the bridge reads its messages, an object gives the same members.
    CollectedMembers members;
    const JsonShape shape = readJsonObject(c.text, {}, members);
    // The array case is a valid document but no object, so its shape is notAnObject rather than
    // malformed.
    EXPECT_EQ(shape, c.value.asObject() ? JsonShape::object : JsonShape::notAnObject) << c.name;
    if (c.value.asObject()) {
      EXPECT_TRUE(members.object == *c.value.asObject()) << c.name;
    }
  }
  // In turn: the closing brace is absent, a comma has no member after it, and two members have no
  // comma between them.
  for (const std::string& broken : {R"({"d":")" + a + "\"", R"({"d":")" + a + R"(",})", R"({"d":")" + a + R"(" "e":1})"}) {
    std::string error, shortError;
    EXPECT_FALSE(parseJson(broken, {}, &error));
    CollectedMembers members;
    std::string memberError;
    EXPECT_EQ(readJsonObject(broken, {}, members, &memberError), JsonShape::malformed);
    EXPECT_EQ(memberError, error);
    std::string shortened = broken;
    // The long text starts at index 6, right after the six characters {"d":" of each broken text.
    shortened.replace(6, a.size(), "AAAA");
    EXPECT_FALSE(parseJson(shortened, {}, &shortError));
    // Equal messages for both lengths mean that the error text cannot depend on how long the text
    // before the fault was.
    EXPECT_EQ(error, shortError) << shortened;
  }
}

}  // namespace
}  // namespace tideway::json
