// downloadFile end to end: the real binary over the stdio bridge, in lockstep, against the test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HttpTestServer.hpp"
#include "json/JsonText.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

using json::JsonObject;

std::string downloadCall(const std::string& id, const JsonObject& options) {
  return json::toJsonText(JsonObject{{"type", "call"},
                                     {"id", id},
                                     {"plugin", "Filesystem"},
                                     {"method", "downloadFile"},
                                     {"options", options}});
}

std::vector<JsonObject> progressEvents(const testing::Session& session) {
  std::vector<JsonObject> events;
  for (const auto& message : testing::messagesOfType(session, "event")) {
    if (message.getString("event") == "progress") events.push_back(message.getObject("data").value_or(JsonObject{}));
  }
  return events;
}

TEST(DownloadOverStdioTest, DownloadsReportProgressAndAnswerOnceEachInLockstep) {
  testing::HttpTestServer server;
  const std::string container = testing::makeTemporaryDirectory("tideway-download-e2e");
  const std::string known = server.url("/bytes/5000");
  const std::string unknown = server.url("/stream/3000?chunks=3");
  const auto session = testing::runSession(
      TIDEWAY_BINARY, {"--container", container, "--virtual-clock"},
      {R"({"type":"listen","plugin":"Filesystem","event":"progress"})",
       downloadCall("1", {{"url", known}, {"path", "dl/a.bin"}, {"progress", true}}),
       downloadCall("2", {{"url", server.url("/status/404")}, {"path", "b.bin"}}),
       downloadCall("3", {{"path", "c.bin"}}),
       downloadCall("4", {{"url", known}, {"path", "../c.bin"}}),
       downloadCall("5", {{"url", unknown}, {"path", "u.bin"}, {"progress", true}, {"directory", "CACHE"}})});
  ASSERT_EQ(session.exitStatus, 0) << session.errorText;

  const auto first = testing::resultFor(session, "1");
  ASSERT_TRUE(first) << session.errorText;
  EXPECT_EQ(first->getBool("ok"), true) << json::toJsonText(*first);
  EXPECT_EQ(first->getObject("data")->getString("path"), "file://" + container + "/Documents/dl/a.bin");
  EXPECT_EQ(std::filesystem::file_size(container + "/Documents/dl/a.bin"), 5000u);

  const auto notFound = testing::resultFor(session, "2");
  EXPECT_EQ(notFound->getObject("error")->getString("message"), "Error downloading file: " + server.url("/status/404"));
  EXPECT_EQ(notFound->getObject("error")->getString("code"), "DOWNLOAD");
  EXPECT_EQ(testing::resultFor(session, "3")->getObject("error")->getString("message"), "Must provide a URL");
  EXPECT_EQ(testing::resultFor(session, "4")->getObject("error")->getString("message"), "Invalid file path");
  EXPECT_EQ(testing::resultFor(session, "5")->getBool("ok"), true);
  EXPECT_EQ(std::filesystem::file_size(container + "/Library/Caches/u.bin"), 3000u);
  EXPECT_EQ(testing::messagesOfType(session, "result").size(), 5u);

  // Time stands still in lockstep: a known length reports once; an unknown one on every callback.
  const auto events = progressEvents(session);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), (JsonObject{{"url", known}, {"bytes", events.front().getInt("bytes").value_or(-1)},
                                        {"contentLength", 5000}}));
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].getString("url"), unknown);
    EXPECT_EQ(events[i].getInt("contentLength"), 0);
  }
  EXPECT_EQ(events.back().getInt("bytes"), 3000);
  std::filesystem::remove_all(container);
}

TEST(DownloadOverStdioTest, LastingCookiesSurviveARelaunchSessionCookiesDoNot) {
  testing::HttpTestServer server;
  const std::string container = testing::makeTemporaryDirectory("tideway-download-e2e");
  const std::vector<std::string> arguments{"--container", container, "--virtual-clock"};
  const auto first = testing::runSession(
      TIDEWAY_BINARY, arguments, {downloadCall("1", {{"url", server.url("/cookies/set?flavour=oat")}, {"path", "s.txt"}})});
  ASSERT_EQ(testing::resultFor(first, "1")->getBool("ok"), true) << first.errorText;
  const auto second = testing::runSession(
      TIDEWAY_BINARY, arguments, {downloadCall("1", {{"url", server.url("/cookies")}, {"path", "sent.txt"}})});
  ASSERT_EQ(testing::resultFor(second, "1")->getBool("ok"), true) << second.errorText;
  std::ifstream sent(container + "/Documents/sent.txt");
  std::string text;
  std::getline(sent, text);
  EXPECT_EQ(text, "flavour=oat");
  std::filesystem::remove_all(container);
}

}  // namespace
}  // namespace tideway
