// downloadFile against a real HTTP server on 127.0.0.1, through the download implementation the
// Filesystem plugin calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "HttpTestServer.hpp"
#include "filesystem/LegacyFilesystemImplementation.hpp"
#include "host/HostLog.hpp"
#include "json/JsonText.hpp"
#include "platform/dispatch/Activity.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "platform/urlsession/HTTPCookieStorage.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

namespace fs = std::filesystem;
using filesystem::LegacyFilesystemImplementation;
using host::CallAnswer;
using json::JsonObject;
using json::JsonValue;

// A call channel that keeps the answers and lets the test wait for the first.
class RecordingChannel : public host::CallChannel {
 public:
  void answer(CallAnswer answer) override {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
    changed_.notify_all();
  }
  // The first answer; fails the test when none comes (a safety net, not a timed expectation).
  CallAnswer first() {
    std::unique_lock lock(mutex_);
    const bool came = changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !answers_.empty(); });
    EXPECT_TRUE(came) << "the call was never answered";
    if (came) return answers_.front();
    CallAnswer none;
    none.ok = false;
    none.message = "no answer";
    return none;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CallAnswer> answers_;
};

struct ProgressEvent {
  std::int64_t bytes;
  std::int64_t contentLength;
};

std::string pattern(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DownloadFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<testing::HttpTestServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    container_ = testing::makeTemporaryDirectory("tideway-download");
    ASSERT_TRUE(platform::foundation::prepareContainer(container_));
    platform::foundation::setContainerPath(container_);
    config_.appId = "org.example.download";
    config_.containerPath = container_;
    auto& cookies = platform::urlsession::HTTPCookieStorage::shared();
    cookies.removeAllCookies();
    cookies.setPersistentFile(container_ + "/Library/Cookies/cookies.txt");
    host::HostLog::setSink([this](host::HostLog::Level, std::string_view text) {
      std::lock_guard lock(logMutex_);
      log_.append(text);
    });
  }

  void TearDown() override {
    host::HostLog::setSink({});
    std::error_code ignored;
    fs::remove_all(container_, ignored);
  }

  CallAnswer download(JsonObject options, filesystem::ProgressEmitter emitter = {}) {
    auto channel = std::make_shared<RecordingChannel>();
    start(std::move(options), channel, std::move(emitter));
    const CallAnswer answer = channel->first();
    platform::dispatch::Activity::settle();
    EXPECT_EQ(channel->count(), 1u) << "a call is answered once";
    return answer;
  }

  void start(JsonObject options, const std::shared_ptr<RecordingChannel>& channel,
             filesystem::ProgressEmitter emitter = {}) {
    const host::PluginCall call("1", "downloadFile", std::move(options), channel);
    try {
      implementation_.downloadFile(call, std::move(emitter), config_);
    } catch (const std::exception& error) {
      call.reject(error.what());
    }
  }

  std::string documents(const std::string& path = "") const { return container_ + "/Documents/" + path; }
  std::string fileURL(const std::string& path) const { return "file://" + documents(path); }
  std::string log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  std::vector<std::string> leftoverTemporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(container_ + "/tmp")) names.push_back(entry.path().string());
    return names;
  }
  JsonObject echoed(const CallAnswer& answer) {
    EXPECT_TRUE(answer.ok) << answer.message;
    const auto parsed = json::parseJson(contentsOf(documents("echo.json")));
    return parsed && parsed->asObject() ? *parsed->asObject() : JsonObject{};
  }

  static std::unique_ptr<testing::HttpTestServer> server_;
  std::string container_;
  host::HostConfiguration config_;
  LegacyFilesystemImplementation implementation_;
  std::mutex logMutex_;
  std::string log_;
};

std::unique_ptr<testing::HttpTestServer> DownloadFileTest::server_;

TEST_F(DownloadFileTest, StoresTheBodyWithAndWithoutContentLengthAndAnswersWithTheFileURL) {
  struct Case {
    const char* route;
    std::size_t size;
  };
  for (const Case& c : {Case{"/bytes/70000", 70000}, Case{"/stream/70000?chunks=7", 70000}, Case{"/bytes/0", 0}}) {
    SCOPED_TRACE(c.route);
    const auto answer = download({{"url", server_->url(c.route)}, {"path", "body.bin"}});
    ASSERT_TRUE(answer.ok) << answer.message;
    EXPECT_EQ(answer.data->getString("path"), fileURL("body.bin"));
    EXPECT_EQ(contentsOf(documents("body.bin")), pattern(c.size));
    EXPECT_TRUE(leftoverTemporaryFiles().empty());
  }
  EXPECT_NE(log().find("Downloaded file successfully! " + fileURL("body.bin")), std::string::npos);
}

TEST_F(DownloadFileTest, DirectoriesSubdirectoriesAndAnExistingFile) {
  fs::create_directories(documents("old"));
  std::ofstream(documents("old/file.bin")) << "previous contents";
  struct Case {
    const char* directory;
    const char* path;
    std::string expected;
  };
  const Case cases[] = {
      {"DOCUMENTS", "old/file.bin", documents("old/file.bin")},
      {"DATA", "a/b/c.bin", documents("a/b/c.bin")},
      {"TEMPORARY", "t.bin", documents("t.bin")},
      {"CACHE", "c.bin", container_ + "/Library/Caches/c.bin"},
      {"LIBRARY", "l.bin", container_ + "/Library/l.bin"},
      {"LIBRARY", "with space.bin", container_ + "/Library/with space.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " " + c.path);
    const auto answer = download({{"url", server_->url("/bytes/300")}, {"path", c.path}, {"directory", c.directory}});
    ASSERT_TRUE(answer.ok) << answer.message;
    EXPECT_EQ(contentsOf(c.expected), pattern(300));
  }
  EXPECT_NE(log().find("File already exists. Attempting to remove file before writing."), std::string::npos);
  const auto spaced = download({{"url", server_->url("/bytes/1")}, {"path", "x y.bin"}});
  EXPECT_EQ(spaced.data->getString("path"), fileURL("x%20y.bin"));
}

TEST_F(DownloadFileTest, StatusOutside2xxRejectsAndWritesNothing) {
  for (const char* route : {"/status/404", "/status/500", "/status/301"}) {
    SCOPED_TRACE(route);
    const std::string url = server_->url(route);
    const auto answer = download({{"url", url}, {"path", "missing.bin"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.message, "Error downloading file: " + url);
    EXPECT_EQ(answer.code, "DOWNLOAD");
    EXPECT_FALSE(answer.underlyingError);
    EXPECT_FALSE(fs::exists(documents("missing.bin")));
    EXPECT_TRUE(leftoverTemporaryFiles().empty());
  }
}

TEST_F(DownloadFileTest, RedirectsAreFollowedUpToTenAndOnlyToHttp) {
  const auto followed = download({{"url", server_->url("/redirect/10")}, {"path", "r.bin"}});
  ASSERT_TRUE(followed.ok) << followed.message;
  EXPECT_EQ(contentsOf(documents("r.bin")), pattern(16));

  const auto tooMany = download({{"url", server_->url("/redirect/11")}, {"path", "r2.bin"}});
  EXPECT_FALSE(tooMany.ok);
  EXPECT_EQ(tooMany.code, "DOWNLOAD");
  EXPECT_EQ(tooMany.message, "The request was redirected too many times.");

  const auto elsewhere = download({{"url", server_->url("/redirect-to?url=file:///etc/passwd")}, {"path", "r3.bin"}});
  EXPECT_FALSE(elsewhere.ok);
  EXPECT_EQ(elsewhere.code, "DOWNLOAD");
  EXPECT_FALSE(fs::exists(documents("r3.bin")));
}

// The server sends a few bytes and then nothing: the request's time-out (counted from the last byte)
// ends the download. Real network time, kept short.
TEST_F(DownloadFileTest, AStalledBodyTripsTheTimeoutAndConnectTimeoutWinsOverReadTimeout) {
  const auto read = download({{"url", server_->url("/stall")}, {"path", "s.bin"}, {"readTimeout", 300}});
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.message, "The request timed out.");
  EXPECT_EQ(read.code, "DOWNLOAD");
  const auto connect = download(
      {{"url", server_->url("/stall")}, {"path", "s.bin"}, {"connectTimeout", 300}, {"readTimeout", 600000}});
  EXPECT_EQ(connect.message, "The request timed out.");
  EXPECT_FALSE(fs::exists(documents("s.bin")));
  EXPECT_TRUE(leftoverTemporaryFiles().empty());
}

TEST_F(DownloadFileTest, CookiesSetByTheServerAreSentLaterAndKeptOwnerOnly) {
  ASSERT_TRUE(download({{"url", server_->url("/cookies/set?flavour=oat")}, {"path", "set.txt"}}).ok);
  ASSERT_TRUE(download({{"url", server_->url("/cookies")}, {"path", "sent.txt"}}).ok);
  const std::string sent = contentsOf(documents("sent.txt"));
  EXPECT_NE(sent.find("flavour=oat"), std::string::npos) << sent;
  EXPECT_NE(sent.find("visit=1"), std::string::npos) << sent;

  const std::string jar = container_ + "/Library/Cookies/cookies.txt";
  struct stat info {};
  ASSERT_EQ(::stat(jar.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string kept = contentsOf(jar);
  EXPECT_NE(kept.find("flavour\toat"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("visit"), std::string::npos) << "session cookies are not written to disk";

  // A later launch takes the kept cookies in from the file.
  auto& storage = platform::urlsession::HTTPCookieStorage::shared();
  storage.removeAllCookies();
  fs::copy_file(jar, container_ + "/relaunch.txt");
  storage.setPersistentFile(container_ + "/relaunch.txt");
  ASSERT_TRUE(download({{"url", server_->url("/cookies")}, {"path", "again.txt"}}).ok);
  EXPECT_EQ(contentsOf(documents("again.txt")), "flavour=oat");
}

TEST_F(DownloadFileTest, MethodDataParamsAndHeadersReachTheServer) {
  const auto json = echoed(download({{"url", server_->url("/echo")},
                                     {"path", "echo.json"},
                                     {"method", "post"},
                                     {"headers", JsonObject{{"Content-Type", "application/json"}, {"X-Count", 3}}},
                                     {"params", JsonObject{{"q", "a b&c=d"}, {"n", json::JsonArray{1, 2}}}},
                                     {"data", JsonObject{{"name", "Ada"}, {"tags", json::JsonArray{"x"}}}}}));
  EXPECT_EQ(json.getString("method"), "POST");
  EXPECT_EQ(json.getString("path"), "/echo?q=a%20b%26c%3Dd&n=1&n=2");
  EXPECT_EQ(json.getString("body"), R"({"name":"Ada","tags":["x"]})");
  const auto headers = json.getObject("headers").value_or(JsonObject{});
  EXPECT_EQ(headers.getString("x-count"), "3");
  EXPECT_EQ(headers.getString("content-type"), "application/json");

  const auto form = echoed(download({{"url", server_->url("/echo?x=1")},
                                     {"path", "echo.json"},
                                     {"method", "PUT"},
                                     {"headers", JsonObject{{"content-type", "application/x-www-form-urlencoded"}}},
                                     {"data", JsonObject{{"a", "1 2"}, {"b", true}}}}));
  EXPECT_EQ(form.getString("method"), "PUT");
  EXPECT_EQ(form.getString("path"), "/echo?x=1");
  EXPECT_EQ(form.getString("body"), "a=1%202&b=true");

  const auto text = echoed(download({{"url", server_->url("/echo")}, {"path", "echo.json"}, {"data", "plain"}}));
  EXPECT_EQ(text.getString("body"), "plain");
}

TEST_F(DownloadFileTest, ABodyThatDoesNotFitItsContentTypeRejectsWithTheErrorDomain) {
  const auto answer = download({{"url", server_->url("/echo")},
                                {"path", "echo.json"},
                                {"headers", JsonObject{{"Content-Type", "application/x-www-form-urlencoded"}}},
                                {"data", 42}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.message, "A form body must be an object or text.");
  EXPECT_EQ(answer.code, "tideway.http");
}

TEST_F(DownloadFileTest, URLTextWithoutEscapesIsEncodedAndTextWithEscapesIsSentAsItIs) {
  const auto spaced = echoed(download({{"url", server_->url("/echo/a b\"c")}, {"path", "echo.json"}}));
  EXPECT_EQ(spaced.getString("path"), "/echo/a%20b%22c");
  const auto escaped = echoed(download({{"url", server_->url("/echo/a%20b")}, {"path", "echo.json"}}));
  EXPECT_EQ(escaped.getString("path"), "/echo/a%20b");
}

TEST_F(DownloadFileTest, ProgressWithoutALengthSendsEveryCallbackWithContentLengthZero) {
  std::mutex mutex;
  std::vector<ProgressEvent> events;
  const auto answer = download({{"url", server_->url("/stream/200000?chunks=20")}, {"path", "p.bin"}, {"progress", true}},
                               [&](std::int64_t bytes, std::int64_t length) {
                                 std::lock_guard lock(mutex);
                                 events.push_back({bytes, length});
                               });
  ASSERT_TRUE(answer.ok) << answer.message;
  std::lock_guard lock(mutex);
  ASSERT_FALSE(events.empty());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].contentLength, 0);
    if (i > 0) {
      EXPECT_GT(events[i].bytes, events[i - 1].bytes);
    }
  }
  EXPECT_EQ(events.back().bytes, 200000);
}

TEST_F(DownloadFileTest, ProgressWithAKnownLengthReportsIt) {
  std::mutex mutex;
  std::vector<ProgressEvent> events;
  const auto answer = download({{"url", server_->url("/bytes/5000")}, {"path", "p.bin"}, {"progress", true}},
                               [&](std::int64_t bytes, std::int64_t length) {
                                 std::lock_guard lock(mutex);
                                 events.push_back({bytes, length});
                               });
  ASSERT_TRUE(answer.ok) << answer.message;
  std::lock_guard lock(mutex);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().contentLength, 5000);
}

TEST_F(DownloadFileTest, APathOutsideItsDirectoryIsRefusedBeforeAnythingIsFetched) {
  fs::create_directories(container_ + "/outside");
  fs::create_symlink(container_ + "/outside", documents("link"));
  for (const char* path : {"../escaped.bin", "a/../../escaped.bin", "link/escaped.bin", "", ".", "a/.."}) {
    SCOPED_TRACE(path);
    const auto answer = download({{"url", server_->url("/bytes/10")}, {"path", path}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.message, "Invalid file path");
    EXPECT_FALSE(answer.code);
  }
  EXPECT_FALSE(fs::exists(container_ + "/escaped.bin"));
  EXPECT_TRUE(fs::is_empty(container_ + "/outside"));
  EXPECT_EQ(download({{"url", server_->url("/bytes/10")}}).message, "Invalid file path");
  EXPECT_TRUE(download({{"url", server_->url("/bytes/10")}, {"path", "a/../inside.bin"}}).ok);
}

TEST_F(DownloadFileTest, OnlyHttpAndHttpsURLsAreFetched) {
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "javascript:alert(1)", "gopher://h/"}) {
    SCOPED_TRACE(url);
    const auto answer = download({{"url", url}, {"path", "x.bin"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.message, "Only http and https URLs are supported.");
    EXPECT_FALSE(answer.code);
  }
  EXPECT_EQ(download({{"url", "http://"}, {"path", "x.bin"}}).message, "The URL is not valid.");
  EXPECT_FALSE(fs::exists(documents("x.bin")));
}

TEST_F(DownloadFileTest, LogLinesShowNeitherUserInfoNorHeaders) {
  const std::string url = "http://walter:hunter2@127.0.0.1:" + std::to_string(server_->port()) + "/status/403";
  const auto answer = download({{"url", url},
                                {"path", "x.bin"},
                                {"headers", JsonObject{{"Authorization", "Bearer sEcReT-token"}}}});
  EXPECT_EQ(answer.message, "Error downloading file: " + url);
  const auto refused = download({{"url", "http://walter:hunter2@127.0.0.1:1/"}, {"path", "x.bin"}});
  EXPECT_EQ(refused.code, "DOWNLOAD");
  const std::string text = log();
  EXPECT_NE(text.find("Error downloading file:"), std::string::npos);
  EXPECT_NE(text.find("Error on download file"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_EQ(text.find("walter"), std::string::npos) << text;
  EXPECT_EQ(text.find("sEcReT"), std::string::npos) << text;
}

// The runtime's lockstep mode waits for quiescence: a transfer in flight must count as activity until
// its answer is out.
TEST_F(DownloadFileTest, ATransferInFlightKeepsTheSystemBusyUntilItsCallIsAnswered) {
  for (bool progress : {false, true}) {
    auto channel = std::make_shared<RecordingChannel>();
    start({{"url", server_->url("/stream/100000?chunks=10")}, {"path", "busy.bin"}, {"progress", progress}}, channel);
    platform::dispatch::Activity::settle();
    EXPECT_EQ(channel->count(), 1u) << "progress " << progress;
  }
}

}  // namespace
}  // namespace tideway
