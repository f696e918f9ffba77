// The runtime over the stdio bridge, driven through the test host's Probe plugin.
#include <gtest/gtest.h>

#include <fstream>

#include "json/JsonText.hpp"
#include "support/BridgeLines.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway {
namespace {

using json::JsonObject;
using json::JsonValue;
using testing::messagesOfType;
using testing::resultFor;

// Tests here prepare their whole input as JSON lines, run a child process over it and judge the
// finished session by its output lines, exit status and error text. As the input is fixed before
// the process starts, a test cannot react to an answer: the order of the lines is the script.
// `call` builds the lines for Probe, and the fixture's run() adds the container folder and the
// virtual clock. Tests that need another binary, the real clock or a configuration file call
// runSession themselves. messagesOfType and resultFor then pick the answers out by type or by id.
const testing::CallLines call{"Probe"};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { container_ = testing::makeTemporaryDirectory(); }
  // A bad exit status is recorded as a failure but the session is still returned, so the caller's
  // own checks run too. ASSERT_EQ could not stand here, since it returns without a value.
  testing::Session run(const std::vector<std::string>& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--container", container_, "--virtual-clock"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto session = testing::runSession(TIDEWAY_TESTHOST, args, input);
    EXPECT_EQ(session.exitStatus, 0) << session.errorText;
    return session;
  }
  // GoogleTest builds a new fixture for each test, so SetUp asks for a folder per test. The
  // backlog test also keeps its configuration file in it.
  std::string container_;
};

// One call names an unknown plugin, the other an unknown method of "App", and both must get the
// same error code. Two output lines and exit status 0 show that the first refusal did not stop the
// second call from being handled.
TEST_F(BridgeTest, UnknownPluginOrMethodIsRejectedAndTheRuntimeGoesOn) {
  const auto session = testing::runSession(TIDEWAY_BINARY, {"--container", container_},
                                           {testing::CallLines{"Nope"}("1", "x"), testing::CallLines{"App"}("2", "nothing")});
  ASSERT_EQ(session.exitStatus, 0);
  ASSERT_EQ(session.lines.size(), 2u) << session.errorText;
  for (const char* id : {"1", "2"}) {
    const auto result = resultFor(session, id);
    // The checks below dereference the optional result, so a missing one has to end the test here.
    ASSERT_TRUE(result) << id;
    EXPECT_EQ(result->getBool("ok"), false);
    EXPECT_EQ(result->getObject("error")->getString("code"), "UNIMPLEMENTED");
  }
}

TEST_F(BridgeTest, AnswersComeOnceFromAnyThread) {
  const auto session = run({call("1", "fromThread"), call("2", "resolveTwice"), call("3", "noop")}, {"--log-level", "debug"});
  // Three calls give three results: a second answer to call 2 that got through would make a
  // fourth. The debug log checked at the end shows that it was dropped by the runtime.
  ASSERT_EQ(messagesOfType(session, "result").size(), 3u) << session.errorText;
  EXPECT_EQ(resultFor(session, "1")->getObject("data")->getString("thread"), "worker");
  EXPECT_EQ(resultFor(session, "2")->getObject("data")->getDouble("answer"), 1);
  // An answer without a value leaves the "data" key out altogether; it is not sent as null.
  EXPECT_FALSE(resultFor(session, "3")->contains("data"));
  EXPECT_NE(session.errorText.find("dropped an answer to call \"2\""), std::string::npos);
}

// With a count of 3 the call yields four results: ticks 1, 2 and 3 marked keepAlive, then a
// closing one with "done". All belong to call 7, so they are read as a list in output order
// instead of being looked up by id.
TEST_F(BridgeTest, KeptAliveCallIsAnsweredUntilClosed) {
  const auto session = run({call("7", "ticks", R"({"count":3})")});
  const auto results = messagesOfType(session, "result");
  ASSERT_EQ(results.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(results[i].getBool("keepAlive"), true);
    EXPECT_EQ(results[i].getObject("data")->getDouble("tick"), i + 1);
  }
  // The missing keepAlive key is what tells the last answer from the ones before it.
  EXPECT_FALSE(results[3].contains("keepAlive"));
  EXPECT_EQ(results[3].getObject("data")->getBool("done"), true);
}

// Events 1 and 3 are retained and come out, in order, when the first listener arrives; event 2 is
// lost. The second listener must not get them again, and event 4 reaches it directly. That leaves
// 1, 3 and 4, where a replay to the second listener would give five events.
TEST_F(BridgeTest, RetainedEventsWaitForTheFirstListenerOnly) {
  const auto session = run({
      call("1", "emit", R"({"event":"e","data":{"n":1},"retain":true})"),
      call("2", "emit", R"({"event":"e","data":{"n":2}})"),  // not retained: nobody hears it
      call("3", "emit", R"({"event":"e","data":{"n":3},"retain":true})"),
      testing::listenLine("Probe", "e"),
      testing::unlistenLine("Probe", "e"),
      testing::listenLine("Probe", "e"),
      call("4", "emit", R"({"event":"e","data":{"n":4}})"),
  });
  const auto events = messagesOfType(session, "event");
  ASSERT_EQ(events.size(), 3u) << session.errorText;
  EXPECT_EQ(events[0].getObject("data")->getDouble("n"), 1);
  EXPECT_EQ(events[1].getObject("data")->getDouble("n"), 3);
  EXPECT_EQ(events[2].getObject("data")->getDouble("n"), 4);
}

TEST_F(BridgeTest, DatesInOptionsBecomeTextUnlessThePluginSwitchesThatOff) {
  // The first value is a readable date and the second is not, so "plain" must stay an ordinary
  // object holding a "$date" key.
  const std::string options = R"({"at":{"$date":"2026-12-20T08:30:00.000Z"},"plain":{"$date":"not a date"}})";
  // The order matters: calls 1 and 2 see the default conversion, call 3 switches it off, and call
  // 4 repeats call 1 with the same options to show the difference. "types" answers with the kind
  // of each value, "echo" with the value itself.
  const auto session = run({
      call("1", "types", options),
      call("2", "echo", options),
      call("3", "setDateConversion", R"({"stringify":false})"),
      call("4", "types", options),
  });
  EXPECT_EQ(resultFor(session, "1")->getObject("data")->getString("at"), "string");
  EXPECT_EQ(resultFor(session, "1")->getObject("data")->getString("plain"), "object");
  EXPECT_EQ(resultFor(session, "2")->getObject("data")->getString("at"), "2026-12-20T08:30:00.000Z");
  EXPECT_EQ(resultFor(session, "4")->getObject("data")->getString("at"), "date");
}

// The exception's text becomes the error message, and the noop after it shows that the process
// outlives the throw.
TEST_F(BridgeTest, AnExceptionInAMethodBecomesARejection) {
  const auto session = run({call("1", "throw"), call("2", "noop")});
  const auto failed = resultFor(session, "1");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->getBool("ok"), false);
  EXPECT_EQ(failed->getObject("error")->getString("message"), "probe failure");
  EXPECT_EQ(resultFor(session, "2")->getBool("ok"), true);
}

TEST_F(BridgeTest, EachMalformedLineGetsOneErrorLine) {
  // `id` is what the error line must carry: the id of the bad line where a string id could be read
  // from it, otherwise nothing.
  struct Case {
    std::string line;
    std::optional<std::string> id;
  };
  // Some rows are not JSON at all, such as the one with the byte 0xff, which is not valid UTF-8.
  // Others are valid JSON of the wrong shape: an array, a missing or unknown type, a missing
  // field, options that are not an object. The numeric id 5 is not echoed, as an id must be a
  // string. The last row is balanced, yet its 300 nested arrays are refused.
  const std::vector<Case> cases = {
      {"not json", {}},
      {"[1,2]", {}},
      {R"({"id":"a"})", "a"},
      {R"({"type":"shout","id":"b"})", "b"},
      {R"({"type":"call","plugin":"Probe","method":"noop"})", {}},
      {R"({"type":"call","id":"c","method":"noop"})", "c"},
      {R"({"type":"call","id":"d","plugin":"Probe","method":"noop","options":[]})", "d"},
      {R"({"type":"call","id":5,"plugin":"Probe","method":"noop"})", {}},
      {R"({"type":"listen","plugin":"Nope","event":"x"})", {}},
      {R"({"type":"listen","plugin":"Probe"})", {}},
      {R"({"type":"sim","op":"no.such.thing"})", {}},
      {R"({"type":"sim"})", {}},
      {"{\"type\":\"call\",\"id\":\"\xff\"}", {}},
      {std::string(300, '[') + std::string(300, ']'), {}},
  };
  std::vector<std::string> input;
  for (const auto& c : cases) input.push_back(c.line);
  // A good call after all the bad lines proves that the reader carried on to the end.
  input.push_back(call("z", "noop"));
  const auto session = run(input);
  const auto errors = messagesOfType(session, "error");
  ASSERT_EQ(errors.size(), cases.size()) << session.errorText;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(errors[i].getDouble("line"), static_cast<double>(i + 1)) << cases[i].line;
    // Both sides are optionals, so a row without an id requires the key to be absent from the
    // error line, not merely empty.
    EXPECT_EQ(errors[i].getString("id"), cases[i].id) << cases[i].line;
    EXPECT_TRUE(errors[i].getString("message").has_value());
  }
  EXPECT_EQ(resultFor(session, "z")->getBool("ok"), true);
}

// The first call keeps id 1 because it is never answered, so the second use of the id gets an
// error line and no result. The report at the end names Probe.never, which shows that the refused
// noop did not take the first call's place.
TEST_F(BridgeTest, ACallStillOpenIsRefusedAnotherUseOfItsIdAndReportedAtTheEnd) {
  const auto session = run({call("1", "never"), call("1", "noop")});
  const auto errors = messagesOfType(session, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].getString("id"), "1");
  EXPECT_TRUE(messagesOfType(session, "result").empty());
  EXPECT_NE(session.errorText.find("call still open at end of input: 1 (Probe.never)"), std::string::npos);
}

// Advancing by 3 reaches second 3 and fires b and c, both due at 2, in the order they were
// scheduled. d is answered next, while a still waits. Another 2 seconds reach exactly 5, which is
// enough for a.
TEST_F(BridgeTest, VirtualClockFiresWorkInTimeOrderAndOnlyWhenAdvanced) {
  const auto session = run({
      call("a", "after", R"({"seconds":5,"tag":"five"})"),
      call("b", "after", R"({"seconds":2,"tag":"two"})"),
      call("c", "after", R"({"seconds":2,"tag":"two again"})"),
      R"({"type":"sim","op":"clock.advance","seconds":3})",
      call("d", "noop"),
      R"({"type":"sim","op":"clock.advance","seconds":2})",
  });
  std::vector<std::string> order;
  for (const auto& result : messagesOfType(session, "result")) order.push_back(*result.getString("id"));
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "d", "a"}));
}

// Time moves forward only, by a finite amount of at most 100 years; anything else is refused and the
// clock stays where it was.
TEST_F(BridgeTest, ClockAdvanceRefusesNegativeNonFiniteAndAbsurdSeconds) {
  struct Case {
    // Raw JSON text put into the line as it stands, so that a row can hold a string, null or a
    // number too large for a double.
    std::string seconds;
    bool refusedByTheCommand;  // an infinite number may already be refused as a line
  };
  const std::vector<Case> refused = {
      {"-1", true}, {"-0.5", true}, {"1e999", false}, {"-1e999", false}, {"3155760001", true}, {R"("10")", true}, {"null", true},
  };
  // Call a is the tell-tale: it is due after 5 seconds, so a too large advance that was let
  // through would answer it before b.
  std::vector<std::string> input{call("a", "after", R"({"seconds":5,"tag":"five"})")};
  for (const auto& c : refused) input.push_back(R"({"type":"sim","op":"clock.advance","seconds":)" + c.seconds + "}");
  input.push_back(call("b", "noop"));
  // The largest advance allowed: 100 years of 365.25 days of 86400 seconds make 3155760000. The
  // refused 3155760001 is one second more.
  input.push_back(R"({"type":"sim","op":"clock.advance","seconds":3155760000})");
  const auto session = run(input);
  const auto errors = messagesOfType(session, "error");
  ASSERT_EQ(errors.size(), refused.size()) << session.errorText;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(errors[i].getDouble("line"), static_cast<double>(i + 2)) << refused[i].seconds;
    const auto message = errors[i].getString("message").value_or("");
    // Rows marked true must show the clock's own message. The two infinite ones may be turned away
    // earlier as malformed lines, but if they are not, they must show that message as well.
    if (refused[i].refusedByTheCommand || message.find("Malformed") == std::string::npos) {
      EXPECT_EQ(message, "clock.advance needs \"seconds\": a number of seconds from 0 to 3155760000 (100 years)")
          << refused[i].seconds;
    }
  }
  std::vector<std::string> order;
  for (const auto& result : messagesOfType(session, "result")) order.push_back(*result.getString("id"));
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));  // "a" waited for the one advance that was allowed
}

// Input ends right after the two calls, with no clock commands to move time on. The four results
// are one from the thread, plus two ticks and the closing answer of the second call.
TEST_F(BridgeTest, RealClockRunFinishesWhatIsInProgressAtEndOfInput) {
  const auto session = testing::runSession(TIDEWAY_TESTHOST, {"--container", container_},
                                           {call("1", "fromThread"), call("2", "ticks", R"({"count":2})")});
  EXPECT_EQ(session.exitStatus, 0);
  EXPECT_TRUE(resultFor(session, "1"));
  EXPECT_EQ(messagesOfType(session, "result").size(), 4u);
}

// A text streamed in pieces arrives as one well-formed line; a failure in the middle still ends that
// line as a rejection, and the session goes on. A text that cannot fail reads as any other answer.
TEST_F(BridgeTest, AStreamedTextIsOneLineAndAFailureMidwayEndsItAsARejection) {
  // Call 2 fails after two of its three pieces, call 3 streams no pieces at all, and call 5 gives
  // its text from memory.
  const auto session = run({call("1", "stream", R"({"piece":"QUJD","count":3})"),
                            call("2", "stream", R"({"piece":"QUJD","count":3,"failAfter":2,"code":"E7"})"),
                            call("3", "stream", R"({"count":0})"), call("4", "noop"),
                            call("5", "stream", R"({"piece":"QUJD","count":2,"inMemory":true})")});
  ASSERT_EQ(session.lines.size(), 5u) << session.errorText;
  // Here "ok" stands before "data", because a text that cannot fail has a known outcome from the
  // start. In the streamed answer checked next it comes after the data, once the text has been
  // read to its end.
  EXPECT_EQ(session.lines[4], R"({"type":"result","id":"5","ok":true,"data":{"text":"QUJDQUJD"}})");
  EXPECT_EQ(session.lines[0], R"({"type":"result","id":"1","data":{"text":"QUJDQUJDQUJD"},"ok":true})");
  const auto failed = resultFor(session, "2");
  ASSERT_TRUE(failed) << session.lines[1];
  EXPECT_EQ(failed->getBool("ok"), false);
  EXPECT_EQ(failed->getObject("error")->getString("message"), "Read failed.");
  EXPECT_EQ(failed->getObject("error")->getString("code"), "E7");
  EXPECT_EQ(resultFor(session, "3")->getObject("data")->getString("text"), "");
  EXPECT_EQ(resultFor(session, "4")->getBool("ok"), true);
}


// With the smallest bounds the reader stops and goes on all the time; every call is still answered
// once, in the order each plugin queue ran them.
TEST_F(BridgeTest, UnderTheSmallestBacklogEveryCallIsAnsweredOnce) {
  const std::string config = container_ + "/tideway.json";
  std::ofstream(config) << R"({"bridge": {"waitingCalls": 1, "unwrittenBytes": 1, "valuesPerStream": 1}})";
  std::vector<std::string> input;
  // Even numbers call echo and odd ones noop, so answers with and without data alternate.
  for (int i = 0; i < 3000; ++i) input.push_back(call(std::to_string(i), i % 2 ? "noop" : "echo", R"({"n":1})"));
  const auto session = testing::runSession(TIDEWAY_TESTHOST, {"--container", container_, "--config", config}, input);
  ASSERT_EQ(session.exitStatus, 0) << session.errorText;
  const auto results = messagesOfType(session, "result");
  ASSERT_EQ(results.size(), 3000u);
  // Comparing by position catches a lost, repeated or reordered answer, which the count alone
  // would not.
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(results[i].getString("id"), std::to_string(i));
}

// An answer of many megabytes goes out in pieces; it reads the same as any other, plain or escaped.
TEST_F(BridgeTest, AnAnswerOfManyMegabytesReadsLikeAnyOther) {
  // 9 << 20 is 9437184 characters, all of which can be written without escaping.
  const std::string plain(9 << 20, 'Q');
  std::string escaped(9 << 20, 'x');
  // One character that needs escaping sits near the start and one near the end, so a long
  // unescaped stretch lies between them.
  escaped[17] = '"';
  escaped[escaped.size() - 5] = '\n';
  const auto options = [](const std::string& text) {
    return json::toJsonText(JsonValue(JsonObject{{"text", text}, {"n", 2}}));
  };
  const auto session = run({call("1", "echo", options(plain)), call("2", "echo", options(escaped)), call("3", "noop")});
  ASSERT_EQ(messagesOfType(session, "result").size(), 3u) << session.errorText;
  EXPECT_EQ(resultFor(session, "1")->getObject("data")->getString("text"), plain);
  EXPECT_EQ(resultFor(session, "1")->getObject("data")->getDouble("n"), 2);
  EXPECT_EQ(resultFor(session, "2")->getObject("data")->getString("text"), escaped);
  // The raw line is checked as well as the parsed value; rfind from position 0 returns 0 just when
  // the line starts with this text.
  EXPECT_EQ(session.lines[0].rfind(R"({"type":"result","id":"1","ok":true,"data":{"text":"QQQ)", 0), 0u);
}

}  // namespace
}  // namespace tideway
