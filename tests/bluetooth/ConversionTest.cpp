// The text forms of bytes and UUIDs, and the platform UUID's own rules.
#include <gtest/gtest.h>

#include "bluetooth/Conversion.hpp"
#include "platform/bluetooth/UUID.hpp"

namespace tideway::bluetooth {
namespace {

using platform::bluetooth::UUID;
using platform::foundation::Data;
using platform::foundation::Value;

// Output is lower case with two digits per byte, so a zero byte is "00"; input is accepted in
// either case. Empty text and empty data correspond and are not an error.
TEST(Conversion, HexTextBothWays) {
  EXPECT_EQ(toHexString({}), "");
  EXPECT_EQ(toHexString({0x00}), "00");
  EXPECT_EQ(toHexString({0x01, 0xab, 0xff}), "01abff");

  struct Case {
    const char* text;
    std::optional<Data> bytes;
    const char* error;
  };
  // Length is checked before digits, so "abc" is reported as odd. Digits are then read in pairs:
  // in "00g1" the first pair passes and the message names only "g1". A sign or a leading space,
  // which the standard number parsers would accept, is refused.
  const Case cases[] = {
      {"", Data{}, ""},
      {"01ABff", Data{0x01, 0xab, 0xff}, ""},
      {"0A", Data{0x0a}, ""},
      {"0a", Data{0x0a}, ""},
      {"abc", std::nullopt, "Input string must have an even length, not 3"},
      {"zz", std::nullopt, "Invalid hexadecimal value: zz"},
      {"00g1", std::nullopt, "Invalid hexadecimal value: g1"},
      {"+1", std::nullopt, "Invalid hexadecimal value: +1"},
      {" 1", std::nullopt, "Invalid hexadecimal value:  1"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(stringToData(c.text, &error), c.bytes) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(Conversion, UuidTextIsWidenedAndLowerCase) {
  // A 4-digit UUID is padded to eight digits and an 8-digit one is used as it is; either becomes
  // the first group in front of the fixed Bluetooth base. A full UUID only changes case.
  const std::pair<const char*, const char*> cases[] = {
      {"180D", "0000180d-0000-1000-8000-00805f9b34fb"},
      {"180d", "0000180d-0000-1000-8000-00805f9b34fb"},
      {"0000FEAA", "0000feaa-0000-1000-8000-00805f9b34fb"},
      {"12345678", "12345678-0000-1000-8000-00805f9b34fb"},
      {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
      {"0000180D-0000-1000-8000-00805F9B34FB", "0000180d-0000-1000-8000-00805f9b34fb"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(cbuuidToString(*UUID::fromString(text)), expected) << text;
}

TEST(Conversion, DescriptorValuesOfEachKind) {
  // Numbers become two bytes, low byte first: 0x1234 gives "3412". The range is 0 to 65535, so
  // 65536 and -1 give empty text. A double counts if it is whole (2.0 gives "0200"), while a
  // boolean is not taken as 1.
  const std::pair<Value, const char*> cases[] = {
      {Value("Hi"), "4869"},
      {Value(""), ""},
      {Value(Data{0x04, 0x27}), "0427"},
      {Value(std::int64_t{1}), "0100"},
      {Value(std::int64_t{0x1234}), "3412"},
      {Value(std::int64_t{65535}), "ffff"},
      {Value(std::int64_t{65536}), ""},
      {Value(std::int64_t{-1}), ""},
      {Value(2.0), "0200"},
      {Value(1.5), ""},
      {Value(true), ""},
      {Value(), ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(descriptorValueToString(value), expected) << expected;
}

TEST(Conversion, UuidsCompareByTheir128BitValueAndKeepTheirOwnText) {
  const auto short16 = UUID::fromString("180d");
  const auto full = UUID::fromString("0000180D-0000-1000-8000-00805F9B34FB");
  ASSERT_TRUE(short16 && full);
  // Equality works on the widened value, so the 4-digit, 8-digit and 36-character spellings are
  // one UUID, while uuidString keeps the length it was made from, in upper case.
  EXPECT_EQ(*short16, *full);
  EXPECT_EQ(short16->uuidString(), "180D");
  EXPECT_EQ(full->uuidString(), "0000180D-0000-1000-8000-00805F9B34FB");
  EXPECT_EQ(short16->fullString(), full->uuidString());
  EXPECT_EQ(*UUID::fromString("0000180D"), *short16);
  EXPECT_NE(*UUID::fromString("180F"), *short16);

  // Only 4, 8 or 36 characters can succeed. The longer rows each break one rule: a digit short, a
  // hyphen replaced by a digit, a non-hexadecimal letter, or surrounding braces.
  for (const char* text : {"", "180", "180DX", "18 0D", "0000180D-0000-1000-8000-00805F9B34F", "0000180D00000-1000-8000-00805F9B34FB",
                           "0000180D-0000-1000-8000-00805F9B34FG", "{0000180D-0000-1000-8000-00805F9B34FB}"}) {
    EXPECT_FALSE(UUID::fromString(text)) << text;
  }
  // Identifiers must be in the full form; the short form that fromString accepts is refused here.
  EXPECT_FALSE(UUID::fromIdentifierString("180D"));
  EXPECT_TRUE(UUID::fromIdentifierString("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
}

}  // namespace
}  // namespace tideway::bluetooth
