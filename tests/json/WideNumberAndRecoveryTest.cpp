// What the JSON text layer makes of numbers beyond 64 bits, and of the id of a line it cannot read.
#include <gtest/gtest.h>

#include "json/JsonText.hpp"

namespace tideway::json {
namespace {

TEST(JsonText, IntegersBeyondSixtyFourBitsAreReadAsDoubles) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {R"({"x":18446744073709552000})", 18446744073709552000.0},  // JSON.stringify(2 ** 64)
      {R"({"x":-18446744073709552000})", -18446744073709552000.0},
      {R"({"x":-9223372036854775809})", -9223372036854775809.0},
      {R"({"x":100000000000000000000000000000000000000000})", 1e41},
      {R"({"s":"18446744073709552000","x":[1,18446744073709552000e0,18446744073709552000]})", 18446744073709552000.0},
      {R"({"x":18446744073709551615})", 18446744073709551615.0},  // the largest unsigned still reads as before
  };
  for (const auto& c : cases) {
    std::string error;
    const auto value = parseJson(c.text, {}, &error);
    ASSERT_TRUE(value) << c.text << ": " << error;
    const JsonObject& object = *value->asObject();
    const JsonValue* x = object.find("x");
    if (const JsonArray* array = x->asArray()) x = &array->back();
    EXPECT_EQ(*x->asNumber(), c.expected) << c.text;
    if (auto s = object.getString("s")) {
      EXPECT_EQ(*s, "18446744073709552000");  // text stays text
    }
  }
}

TEST(JsonText, MalformedNumbersStayMalformed) {
  for (const char* text : {R"({"x":018446744073709552000})", R"({"x":18446744073709552000.})", R"({"x":1e400})",
                           R"({"x":18446744073709552000x})", R"({"x":--18446744073709552000})"}) {
    EXPECT_FALSE(parseJson(text)) << text;
  }
  EXPECT_TRUE(parseJson(R"({"x":1.2345678901234567890123})"));  // a long fraction was always fine
}

TEST(JsonText, OnlyISO8601TextOfTheUsualShapeBecomesADate) {
  struct Case {
    std::string text;
    bool date;
  };
  const std::vector<Case> cases = {
      {"2026-12-20T08:30:00.000Z", true},
      {"2026-12-20T08:30:00Z", true},
      {"2026-12-20T09:30:00.123456+01:00", true},
      {"2026-12-20T08:30:00.1234567890Z", false},
      {"2026-12-20 08:30:00Z", false},
      {"2026-12-20T08:30:00", false},
      {"2026-12-20T08:30:00+0100", false},
      // An overlong field once overflowed inside the date parser.
      {"2026-12-20T01111111111111111111111111111111111111111111111111111118:30:00.0\n\xF0\x9F\x98\x80", false},
  };
  JsonParseOptions options;
  options.taggedDates = true;
  for (const auto& c : cases) {
    const auto value = parseJson(toJsonText(JsonObject{{"$date", c.text}}), options);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->asDate() != nullptr, c.date) << c.text;
  }
}

TEST(JsonText, TheLeadingIdOfALineThatCannotBeReadAsAWhole) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {R"({"type":"call","id":"7","options":{"s":"\ud800"}})", "7"},        // a lone surrogate later on
      {R"({"type":"call","id":"7","options":{"x":tru}})", "7"},              // a broken literal later on
      {R"({"type":"call","id":"7","options":{"x":"cut off)", "7"},            // a line cut in a string
      {"{\"type\":\"call\",\"id\":\"7\",\"options\":{\"x\":\"\xff\"}}", "7"},  // invalid UTF-8 later on
      {R"( { "type" : "call" , "n" : [1, {"id":"inner"}, "]"], "id" : "a\u00e9" , )", "a\xC3\xA9"},
      {R"({"type":"call","id":"first","id":"second")", "first"},
      {R"({"type":"call","options":{"id":"nested"}})", {}},   // only a top-level member counts
      {R"({"type":"call","id":7,"x":})", {}},                 // not text
      {R"({"type":"call","id":"\ud800"})", {}},                // not a valid string
      {"{\"type\":\"call\",\"id\":\"\xff\"}", {}},
      {R"({"type":"call","id":"7)", {}},                       // the id itself is cut off
      {R"({"type":"call" "id":"7"})", {}},                     // a member before it is not delimited
      {R"({"type":tru e,"id":"7"})", {}},
      {R"(["id","7"])", {}},
      {R"(not json "id":"7")", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(leadingTextMember(c.text, "id"), c.id) << c.text;
}

}  // namespace
}  // namespace tideway::json
