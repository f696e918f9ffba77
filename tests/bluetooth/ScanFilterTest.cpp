// The advertisement checks and the option parsers of the manufacturer-data and service-data filters.
#include <gtest/gtest.h>

#include "bluetooth/ScanFilters.hpp"
#include "json/JsonText.hpp"

namespace tideway::bluetooth {
namespace {

using platform::bluetooth::AdvertisementData;
using platform::bluetooth::UUID;
using platform::foundation::Data;

// Takes ints so that the tables can list plain hex values. The cast keeps the low eight bits, so
// values should stay within 0 to 255.
Data bytes(std::initializer_list<int> values) {
  Data data;
  for (int value : values) data.push_back(static_cast<std::uint8_t>(value));
  return data;
}

// Passing nullopt means the advertisement has no manufacturer data at all, which is a different
// case from data that is present but too short.
AdvertisementData withManufacturerData(std::optional<Data> data) {
  AdvertisementData advertisement;
  advertisement.manufacturerData = std::move(data);
  return advertisement;
}

// The text must parse to a JSON object, because the result is dereferenced unchecked. The last
// argument is null: these tests look at a parser's return value and error text, not at an answer
// to the call.
host::PluginCall callWith(const std::string& optionsJson) {
  return host::PluginCall("1", "requestLEScan", *json::parseJson(optionsJson)->asObject(), nullptr);
}

TEST(ScanFilters, ManufacturerDataMatching) {
  // The first two bytes are the company id, low byte first: 4c 00 is 0x004c, or 76. The payload
  // that prefixes are compared with starts at the third byte.
  const Data ibeacon = bytes({0x4c, 0x00, 0x02, 0x15, 0xe2});
  struct Case {
    const char* what;
    std::optional<Data> data;
    std::vector<ManufacturerDataFilter> filters;
    bool passes;
  };
  // With a mask, both sides are masked before comparing: 0x02 and 0x03 under 0xfe both give 0x02,
  // so they match. A mask must be as long as its prefix. One matching filter is enough, and data
  // shorter than the two id bytes matches none.
  const Case cases[] = {
      {"company only, little-endian id", ibeacon, {{76, std::nullopt, std::nullopt}}, true},
      {"company only, two bytes of data", bytes({0x4c, 0x00}), {{76, std::nullopt, std::nullopt}}, true},
      {"id read big-endian does not match", ibeacon, {{0x4c00, std::nullopt, std::nullopt}}, false},
      {"payload prefix", ibeacon, {{76, bytes({0x02, 0x15}), std::nullopt}}, true},
      {"payload prefix differs", ibeacon, {{76, bytes({0x02, 0x16}), std::nullopt}}, false},
      {"prefix longer than payload", bytes({0x4c, 0x00, 0x02}), {{76, bytes({0x02, 0x15}), std::nullopt}}, false},
      {"empty prefix matches anything", ibeacon, {{76, Data{}, std::nullopt}}, true},
      {"mask byte 00 accepts any byte", ibeacon, {{76, bytes({0x02, 0x99}), bytes({0xff, 0x00})}}, true},
      {"masked bits compared", ibeacon, {{76, bytes({0x03, 0x15}), bytes({0xfe, 0xff})}}, true},
      {"mask length differs from prefix", ibeacon, {{76, bytes({0x02, 0x15}), bytes({0xff})}}, false},
      {"second filter matches", ibeacon, {{89, std::nullopt, std::nullopt}, {76, std::nullopt, std::nullopt}}, true},
      {"no manufacturer data", std::nullopt, {{76, std::nullopt, std::nullopt}}, false},
      {"one byte only", bytes({0x4c}), {{76, std::nullopt, std::nullopt}}, false},
      {"empty filter list", std::nullopt, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanFilterUtils::passesManufacturerDataFilter(withManufacturerData(c.data), c.filters), c.passes) << c.what;
  }
  // An absent filter passes everything, just as the empty list in the table does.
  EXPECT_TRUE(ScanFilterUtils::passesManufacturerDataFilter(withManufacturerData(std::nullopt), std::nullopt));
}

TEST(ScanFilters, ServiceDataMatching) {
  AdvertisementData advertisement;
  advertisement.serviceData = std::map<UUID, Data>{{*UUID::fromString("FEAA"), bytes({0x10, 0xee})}};
  // The long form of FEAA. The advertisement is keyed by the short form, so the checks below also
  // need both forms to compare equal.
  const UUID eddystone128 = *UUID::fromString("0000feaa-0000-1000-8000-00805f9b34fb");
  const UUID other = *UUID::fromString("180F");
  EXPECT_TRUE(ScanFilterUtils::passesServiceDataFilter(advertisement, std::vector<ServiceDataFilter>{}));
  EXPECT_TRUE(ScanFilterUtils::passesServiceDataFilter(advertisement, {{{eddystone128, bytes({0x10}), std::nullopt}}}));
  EXPECT_FALSE(ScanFilterUtils::passesServiceDataFilter(advertisement, {{{eddystone128, bytes({0x11}), std::nullopt}}}));
  // The first filter names a service that is not advertised; the second one alone lets the
  // advertisement through.
  EXPECT_TRUE(ScanFilterUtils::passesServiceDataFilter(
      advertisement, {{{other, std::nullopt, std::nullopt}, {eddystone128, std::nullopt, std::nullopt}}}));
  EXPECT_FALSE(ScanFilterUtils::passesServiceDataFilter(AdvertisementData{}, {{{eddystone128, std::nullopt, std::nullopt}}}));
}

TEST(ScanFilters, ParsingTheOptions) {
  std::optional<std::string> error;
  EXPECT_FALSE(getManufacturerDataFilters(callWith("{}"), error));
  EXPECT_FALSE(getManufacturerDataFilters(callWith(R"({"manufacturerData": 4})"), error));
  // An empty array gives an empty list, not nullopt: the option was present and readable.
  EXPECT_EQ(getManufacturerDataFilters(callWith(R"({"manufacturerData": []})"), error)->size(), 0u);

  // 65535 is the largest company id accepted; 65536 is among the malformed values below.
  auto filters = getManufacturerDataFilters(
      callWith(R"({"manufacturerData": [{"companyIdentifier": 76, "dataPrefix": "0215", "mask": 7},
                                         {"companyIdentifier": 65535, "mask": "FF"}]})"),
      error);
  ASSERT_TRUE(filters);
  ASSERT_EQ(filters->size(), 2u);
  EXPECT_EQ((*filters)[0].companyIdentifier, 76);
  EXPECT_EQ((*filters)[0].dataPrefix, bytes({0x02, 0x15}));
  EXPECT_FALSE((*filters)[0].mask);  // a mask that is not text is ignored
  EXPECT_EQ((*filters)[1].mask, bytes({0xff}));
  EXPECT_FALSE(error);

  // One malformed element switches the filter off entirely.
  for (const char* malformed : {R"([{"companyIdentifier": 76}, {"dataPrefix": "01"}])", R"([{"companyIdentifier": 65536}])",
                                R"([{"companyIdentifier": 1.5}])", R"([{"companyIdentifier": -1}])",
                                R"([{"companyIdentifier": "76"}])", R"([7])"}) {
    EXPECT_FALSE(getManufacturerDataFilters(callWith(std::string(R"({"manufacturerData": )") + malformed + "}"), error))
        << malformed;
    EXPECT_FALSE(error) << malformed;
  }

  // Unreadable hex is handled differently from a malformed element: the parser also sets an error
  // text, which lets the caller reject the call.
  EXPECT_FALSE(getManufacturerDataFilters(callWith(R"({"manufacturerData": [{"companyIdentifier": 76, "dataPrefix": "021"}]})"), error));
  EXPECT_EQ(error, "Input string must have an even length, not 3");

  // Clears the text left by the odd-length prefix; otherwise the check for no error further down
  // would fail on it.
  error.reset();
  auto services = getServiceDataFilters(callWith(R"({"serviceData": [{"serviceUuid": "feaa", "mask": "ff", "dataPrefix": "10"}]})"), error);
  ASSERT_TRUE(services);
  EXPECT_EQ((*services)[0].serviceUuid, *UUID::fromString("FEAA"));
  EXPECT_EQ((*services)[0].dataPrefix, bytes({0x10}));
  // A bad or missing serviceUuid counts as malformed, so there is no filter and no error. The bad
  // mask further down does set one.
  EXPECT_FALSE(getServiceDataFilters(callWith(R"({"serviceData": [{"serviceUuid": "not a uuid"}]})"), error));
  EXPECT_FALSE(getServiceDataFilters(callWith(R"({"serviceData": [{"dataPrefix": "10"}]})"), error));
  EXPECT_FALSE(error);
  EXPECT_FALSE(getServiceDataFilters(callWith(R"({"serviceData": [{"serviceUuid": "feaa", "mask": "zz"}]})"), error));
  EXPECT_EQ(error, "Invalid hexadecimal value: zz");
}

}  // namespace
}  // namespace tideway::bluetooth
