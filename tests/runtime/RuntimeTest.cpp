// The runtime's books in this process, without a transport: the lines it hands its sink for the Probe
// plugin's calls (one answer each, kept-alive calls until closed), retained events and the date switch.
#include <gtest/gtest.h>

#include <mutex>

#include "json/JsonText.hpp"
#include "platform/dispatch/Activity.hpp"
#include "runtime/Runtime.hpp"
#include "support/BridgeLines.hpp"
#include "support/ProbePlugin.hpp"

namespace tideway::runtime {
namespace {

using json::JsonObject;

// Every line the runtime sent, in order; any thread may send.
class RecordingSink : public MessageSink {
 public:
  void send(std::string line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Keeps the options of its last call, as the plugin got them ("Keeper").
class KeeperPlugin : public host::PluginBase {
 public:
  KeeperPlugin() : PluginBase("KeeperPlugin", "Keeper") {
    setPluginMethods({{"keep", host::PluginReturnType::promise, [this](const host::PluginCall& call) {
                         std::lock_guard lock(mutex_);
                         kept_ = call.options();
                         call.resolve();
                       }}});
  }
  JsonObject kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  std::mutex mutex_;
  JsonObject kept_;
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.addPlugin(std::make_shared<testing::ProbePlugin>(), nullptr, host::PluginSettings());
    runtime.addPlugin(keeper, nullptr, host::PluginSettings());
    runtime.loadPlugins();
  }
  void TearDown() override { runtime.shutdown(); }

  // Hands the runtime these lines and returns what it sent once everything they set off has run.
  std::vector<std::string> receive(const std::vector<std::string>& lines) {
    for (const auto& line : lines) runtime.receive(line, ++lineNumber_);
    platform::dispatch::Activity::settle();
    return sink->take();
  }

  const testing::CallLines call{"Probe"};
  std::shared_ptr<KeeperPlugin> keeper = std::make_shared<KeeperPlugin>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  Runtime runtime{sink};

 private:
  std::size_t lineNumber_ = 0;
};

TEST_F(RuntimeTest, EveryCallIsAnsweredOnceWhateverTheMethodDoes) {
  struct Case {
    std::string line;
    std::string answer;
  };
  const Case cases[] = {
      {call("1", "noop"), R"({"type":"result","id":"1","ok":true})"},
      {call("2", "fromThread"), R"({"type":"result","id":"2","ok":true,"data":{"thread":"worker"}})"},
      {call("3", "resolveTwice"), R"({"type":"result","id":"3","ok":true,"data":{"answer":1}})"},
      {call("4", "throw"), R"({"type":"result","id":"4","ok":false,"error":{"message":"probe failure"}})"},
      {call("5", "fail", R"({"message":"no","code":"E1","data":{"n":1}})"),
       R"({"type":"result","id":"5","ok":false,"error":{"message":"no","code":"E1","data":{"n":1}}})"},
      {testing::CallLines{"Nope"}("6", "noop"),
       R"({"type":"result","id":"6","ok":false,"error":{"message":"Plugin \"Nope\" is not available on Tideway.",)"
       R"("code":"UNIMPLEMENTED"}})"},
      {call("7", "nothing"),
       R"({"type":"result","id":"7","ok":false,"error":{"message":"Method \"nothing\" is not implemented by plugin )"
       R"(\"Probe\".","code":"UNIMPLEMENTED"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(receive({c.line}), std::vector<std::string>{c.answer}) << c.line;
  EXPECT_TRUE(runtime.openCalls().empty());
}

TEST_F(RuntimeTest, AnOpenCallKeepsItsIdUntilItIsAnswered) {
  EXPECT_TRUE(receive({call("1", "never")}).empty());
  EXPECT_EQ(runtime.openCalls(), std::vector<std::string>{"1 (Probe.never)"});
  EXPECT_EQ(receive({call("1", "noop")}),
            std::vector<std::string>{R"({"type":"error","message":"Call \"1\" is still open","line":2,"id":"1"})"});
  EXPECT_EQ(runtime.openCalls(), std::vector<std::string>{"1 (Probe.never)"});
}

TEST_F(RuntimeTest, AKeptAliveCallIsAnsweredUntilItIsClosedAndThenForgotten) {
  // The method answers twice while kept alive, then closes the call and answers once more, then once
  // too often.
  EXPECT_EQ(receive({call("7", "ticks", R"({"count":2})")}),
            (std::vector<std::string>{
                R"({"type":"result","id":"7","ok":true,"keepAlive":true,"data":{"tick":1}})",
                R"({"type":"result","id":"7","ok":true,"keepAlive":true,"data":{"tick":2}})",
                R"({"type":"result","id":"7","ok":true,"data":{"done":true}})",
            }));
  EXPECT_TRUE(runtime.openCalls().empty());
  // The id is free again once the call is closed.
  EXPECT_EQ(receive({call("7", "noop")}), std::vector<std::string>{R"({"type":"result","id":"7","ok":true})"});
}

TEST_F(RuntimeTest, RetainedEventsWaitInOrderForTheFirstListener) {
  const auto emit = [this](const std::string& id, int n, bool retain) {
    return call(id, "emit", R"({"event":"e","data":{"n":)" + std::to_string(n) + R"(},"retain":)" +
                                (retain ? "true" : "false") + "}");
  };
  const auto event = [](int n) {
    return R"({"type":"event","plugin":"Probe","event":"e","data":{"n":)" + std::to_string(n) + "}}";
  };
  const auto answered = [](const std::string& id) { return R"({"type":"result","id":")" + id + R"(","ok":true})"; };

  EXPECT_EQ(receive({emit("1", 1, true), emit("2", 2, false), emit("3", 3, true)}),
            (std::vector<std::string>{answered("1"), answered("2"), answered("3")}));
  EXPECT_EQ(receive({testing::listenLine("Probe", "e")}), (std::vector<std::string>{event(1), event(3)}));
  // Consumed: a second listener hears only what comes next.
  EXPECT_TRUE(receive({testing::unlistenLine("Probe", "e"), testing::listenLine("Probe", "e")}).empty());
  EXPECT_EQ(receive({emit("4", 4, false)}), (std::vector<std::string>{event(4), answered("4")}));

  // The page went away: retained events queue again for the next listener.
  runtime.removeAllListeners();
  EXPECT_EQ(receive({emit("5", 5, true), emit("6", 6, false)}), (std::vector<std::string>{answered("5"), answered("6")}));
  EXPECT_EQ(receive({testing::listenLine("Probe", "e")}), std::vector<std::string>{event(5)});
}

TEST_F(RuntimeTest, PipelinedCallsAreAnsweredAsCallsTakenOneByOne) {
  // Calls received while more are at hand start in batches, and what a batch sends is handed over
  // together: the lines must still come in the order a one-by-one run gives, whatever a method sends
  // (events, several answers, a streamed line, a rejection) and however the calls fall into batches.
  std::vector<std::string> lines{testing::listenLine("Probe", "e")};
  const std::string methods[][2] = {{"noop", "{}"},
                                    {"emit", R"({"event":"e","data":{"n":1}})"},
                                    {"ticks", R"({"count":2})"},
                                    {"stream", R"({"count":2})"},
                                    {"fail", R"({"message":"no"})"},
                                    {"throw", "{}"},
                                    {"resolveTwice", "{}"}};
  for (int i = 0; i < 300; ++i) {
    const auto& [method, options] = methods[i % std::size(methods)];
    lines.push_back(call(std::to_string(i), method, options));
  }
  const std::vector<std::string> oneByOne = receive(lines);
  ASSERT_EQ(oneByOne.back(), R"({"type":"result","id":"299","ok":false,"error":{"message":"probe failure"}})");

  for (const auto& line : lines) runtime.receive(line, 1, 0, true);
  runtime.startCalls();
  platform::dispatch::Activity::settle();
  EXPECT_EQ(sink->take(), oneByOne);
  EXPECT_TRUE(runtime.openCalls().empty());
}

TEST_F(RuntimeTest, DatesInOptionsReachThePluginAsTextUnlessItSwitchedThatOff) {
  const std::string at = R"({"$date":"2026-12-20T08:30:00.000Z"})";
  const std::string options = R"({"at":)" + at + R"(,"list":[)" + at + R"(],"inner":{"at":)" + at +
                              R"(},"plain":{"$date":"not a date"}})";
  // What the plugin got for the three dates: "date", or the text.
  const auto datesIn = [](const JsonObject& kept) {
    const auto kind = [](const json::JsonValue& value) {
      return value.asDate() ? "date" : value.asString() ? *value.asString() : "?";
    };
    return std::vector<std::string>{kind(*kept.find("at")), kind(kept.getArray("list")->at(0)),
                                    kind(*kept.getObject("inner")->find("at"))};
  };
  const testing::CallLines keep{"Keeper"};

  receive({keep("1", "keep", options)});
  EXPECT_EQ(datesIn(keeper->kept()), std::vector<std::string>(3, "2026-12-20T08:30:00.000Z"));
  EXPECT_EQ(keeper->kept().getObject("plain"), (JsonObject{{"$date", "not a date"}}));

  keeper->setShouldStringifyDatesInCalls(false);
  receive({keep("2", "keep", options)});
  EXPECT_EQ(datesIn(keeper->kept()), std::vector<std::string>(3, "date"));

  // Dates in answers go out as text.
  receive({call("3", "setDateConversion", R"({"stringify":false})")});
  const std::string text = "\"2026-12-20T08:30:00.000Z\"";
  EXPECT_EQ(receive({call("4", "echo", R"({"at":)" + at + R"(,"list":[)" + at + "]}")}),
            std::vector<std::string>{R"({"type":"result","id":"4","ok":true,"data":{"at":)" + text + R"(,"list":[)" + text + "]}}"});
}

}  // namespace
}  // namespace tideway::runtime
