// The URL session's task life cycle, the progress throttle on the manual clock, and the request builder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "HttpTestServer.hpp"
#include "filesystem/ProgressDelegate.hpp"
#include "host/HttpRequestBuilder.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/urlsession/URLSession.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

using json::JsonObject;
using platform::urlsession::HTTPURLResponse;
using platform::urlsession::URLError;
using platform::urlsession::URLRequest;
using platform::urlsession::URLSession;
using platform::urlsession::URLSessionDownloadTask;

URLRequest requestFor(const std::string& url) {
  URLRequest request;
  request.url = url;
  return request;
}

struct Outcome {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  std::optional<platform::foundation::URL> location;
  std::optional<HTTPURLResponse> response;
  std::optional<URLError> error;

  URLSession::CompletionHandler handler() {
    return [this](const auto& l, const auto& r, const auto& e) {
      std::lock_guard lock(mutex);
      ++calls;
      location = l;
      response = r;
      error = e;
      changed.notify_all();
    };
  }
  void wait() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls > 0; }));
  }
};

TEST(URLSessionTest, ACancelledTaskEndsOnceWithCancelledWhetherRunningOrNot) {
  testing::HttpTestServer server;
  auto session = URLSession::make({}, nullptr);
  for (bool started : {true, false}) {
    Outcome outcome;
    auto task = session->downloadTask(requestFor(server.url("/stall")), outcome.handler());
    if (started) task->resume();
    task->cancel();
    task->cancel();
    outcome.wait();
    session->delegateQueue()->sync([] {});
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->urlErrorCode(), URLError::Code::cancelled);
    EXPECT_FALSE(outcome.location);
    EXPECT_EQ(task->state(), URLSessionDownloadTask::State::completed);
  }
}

TEST(URLSessionTest, TheCompletionSeesTheResponseAndAFileThatIsGoneAfterwards) {
  testing::HttpTestServer server;
  Outcome outcome;
  std::string pathSeen;
  bool existedInside = false;
  auto handler = outcome.handler();
  auto task = URLSession::shared()->downloadTask(requestFor(server.url("/status/404")), [&](const auto& l, const auto& r,
                                                                                            const auto& e) {
    existedInside = l && std::filesystem::exists(l->path());
    if (l) pathSeen = l->path();
    handler(l, r, e);
  });
  task->resume();
  outcome.wait();
  URLSession::shared()->delegateQueue()->sync([] {});
  ASSERT_TRUE(outcome.response);
  EXPECT_EQ(outcome.response->statusCode, 404);
  EXPECT_EQ(outcome.response->value("content-type"), "text/plain");
  EXPECT_TRUE(existedInside);
  EXPECT_FALSE(std::filesystem::exists(pathSeen));
  EXPECT_EQ(task->response()->statusCode, 404);
}

TEST(URLSessionTest, HeaderFieldsThatWouldEndTheLineAreNotSent) {
  testing::HttpTestServer server;
  Outcome outcome;
  URLRequest request = requestFor(server.url("/echo"));
  request.allHTTPHeaderFields = {{"X-Good", "yes"}, {"X-Bad", "a\r\nX-Injected: 1"}, {"Bad Name", "v"}};
  std::string body;
  auto handler = outcome.handler();
  auto task = URLSession::shared()->downloadTask(request, [&](const auto& l, const auto& r, const auto& e) {
    if (l) {
      std::ifstream in(l->path());
      std::stringstream text;
      text << in.rdbuf();
      body = text.str();
    }
    handler(l, r, e);
  });
  task->resume();
  outcome.wait();
  URLSession::shared()->delegateQueue()->sync([] {});
  EXPECT_NE(body.find("x-good"), std::string::npos) << body;
  EXPECT_EQ(body.find("x-injected"), std::string::npos) << body;
  EXPECT_EQ(body.find("x-bad"), std::string::npos) << body;
  EXPECT_EQ(body.find("bad name"), std::string::npos) << body;
}

TEST(ProgressDelegateTest, AKnownLengthIsReportedAtMostEveryTenthOfASecondAnUnknownOneEveryTime) {
  auto& clock = platform::dispatch::Clock::shared();
  clock.useManual(platform::dispatch::timePointFromSeconds(1'800'000'000));
  std::vector<std::pair<std::int64_t, std::int64_t>> sent;
  filesystem::ProgressDelegate delegate([](const auto&, const auto&, const auto&) {},
                                        [&](std::int64_t bytes, std::int64_t length) { sent.emplace_back(bytes, length); });
  auto session = URLSession::make({}, nullptr);
  auto task = session->downloadTask(requestFor("http://127.0.0.1:1/"));
  delegate.didWriteData(*task, 10, 10, 100);  // first: sent
  clock.advance(0.05);
  delegate.didWriteData(*task, 10, 20, 100);  // 0.05 s later: skipped
  clock.advance(0.06);
  delegate.didWriteData(*task, 10, 30, 100);  // 0.11 s after the last one: sent
  delegate.didWriteData(*task, 10, 40, -1);   // unknown length: sent, reported as 0
  delegate.didWriteData(*task, 10, 50, 0);
  delegate.didWriteData(*task, 10, 60, 100);  // the unknown-length events count as sent
  clock.useReal();
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{10, 100}, {30, 100}, {40, 0}, {50, 0}};
  EXPECT_EQ(sent, expected);
}

TEST(ProgressDelegateTest, TheHandlerRunsOnceForAFinishedDownloadAndOnceForAFailure) {
  int calls = 0;
  std::optional<URLError> seen;
  filesystem::ProgressDelegate delegate([&](const auto&, const auto&, const auto& error) {
    ++calls;
    seen = error;
  }, nullptr);
  auto session = URLSession::make({}, nullptr);
  auto task = session->downloadTask(requestFor("http://127.0.0.1:1/"));
  delegate.didFinishDownloadingTo(*task, platform::foundation::URL::fileURLWithPath("/tmp/x"));
  delegate.didCompleteWithError(*task, std::nullopt);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(delegate.downloadLocation->path(), "/tmp/x");
  delegate.didCompleteWithError(*task, URLError(URLError::Code::timedOut));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen->urlErrorCode(), URLError::Code::timedOut);
}

TEST(HttpRequestBuilderTest, ParametersJoinTheQueryBeforeAnyFragment) {
  struct Case {
    const char* url;
    bool encode;
    const char* expected;
  };
  const JsonObject params{{"a", "x y"}, {"b", json::JsonArray{1, true}}, {"skip", JsonObject{}}};
  for (const Case& c : {Case{"http://h/p", true, "http://h/p?a=x%20y&b=1&b=true"},
                        Case{"http://h/p?z=0#top", true, "http://h/p?z=0&a=x%20y&b=1&b=true#top"},
                        Case{"https://h/p?", false, "https://h/p?a=x y&b=1&b=true"}}) {
    SCOPED_TRACE(c.url);
    const auto request = host::HttpRequestBuilder().setUrl(c.url).setUrlParams(params, c.encode).build();
    EXPECT_EQ(request.getUrlRequest().url, c.expected);
  }
}

TEST(HttpRequestBuilderTest, BodiesFollowTheContentType) {
  struct Case {
    const char* contentType;
    json::JsonValue body;
    std::optional<std::string> expected;  // nothing: refused
  };
  const Case cases[] = {
      {"application/json; charset=utf-8", JsonObject{{"a", 1}}, R"({"a":1})"},
      {"", json::JsonArray{1, "x"}, R"([1,"x"])"},
      {"", "text as is", "text as is"},
      {"text/plain", json::JsonValue(3.5), "3.5"},
      {"application/x-www-form-urlencoded", JsonObject{{"k", "a&b"}}, "k=a%26b"},
      {"application/x-www-form-urlencoded", json::JsonArray{}, std::nullopt},
      {"multipart/form-data", "not an object", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    auto request = host::HttpRequestBuilder().setUrl("http://h/").build();
    if (*c.contentType) request.setRequestHeaders(JsonObject{{"Content-Type", c.contentType}});
    if (!c.expected) {
      EXPECT_THROW(request.setRequestBody(c.body), host::HttpRequestError);
      continue;
    }
    request.setRequestBody(c.body);
    EXPECT_EQ(request.getUrlRequest().httpBody, c.expected);
  }
  auto multipart = host::HttpRequestBuilder().setUrl("http://h/").build();
  multipart.setRequestHeaders(JsonObject{{"Content-Type", "multipart/form-data"}});
  multipart.setRequestBody(JsonObject{{"field", "value"}});
  const std::string type = multipart.getUrlRequest().value("content-type").value_or("");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(*multipart.getUrlRequest().httpBody, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n--" + boundary + "--\r\n");
}

}  // namespace
}  // namespace tideway
