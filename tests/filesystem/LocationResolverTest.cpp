// "path" / "directory" / "from" / "to" / "toDirectory" options resolved to URLs, or the error the call
// is rejected with.
#include "SandboxFixture.hpp"
#include "filesystem/FilesystemCallOptions.hpp"
#include "filesystem/FilesystemError.hpp"
#include "filesystem/FilesystemLocationResolver.hpp"
#include "json/JsonText.hpp"

namespace tideway::filesystem {
namespace {

using json::JsonObject;
using host::PluginCall;

// Makes a call from a method name and options written as JSON. The text must be a JSON object, as
// both the parse result and the object are dereferenced without a check. The tests use the call as
// input only and read the outcome from a return value or an exception.
PluginCall callOf(const std::string& method, const std::string& optionsText) {
  const auto options = json::parseJson(optionsText);
  return PluginCall("1", method, *options->asObject(), nullptr);
}

class LocationResolverTest : public SandboxTest {
 protected:
  // service_ comes from the base class, which is constructed before this member, so it is ready to
  // be passed here.
  FilesystemLocationResolver resolver{service_};
  // The method has no influence on a path that resolves; it matters in the failures, whose message
  // names it.
  std::string single(const std::string& options, const std::string& method = "stat") {
    return resolver.resolveSinglePath(callOf(method, options)).absoluteString();
  }
  std::string singleError(const std::string& options, const std::string& method = "stat") {
    // Yields "message code" in one string, or "" if nothing was thrown, which matches no expected
    // text and so fails the check.
    const auto error = thrownBy<FilesystemError>([&] { resolver.resolveSinglePath(callOf(method, options)); });
    return error ? error->message() + " " + error->codeText() : "";
  }
};

TEST_F(LocationResolverTest, SinglePaths) {
  EXPECT_EQ(single(R"({"path":"a/b.txt","directory":"DOCUMENTS"})"), textOf("Documents/a/b.txt"));
  EXPECT_EQ(single(R"({"path":"a/b.txt","directory":"documents"})"), textOf("Documents/a/b.txt"));  // unknown name
  // DATA and EXTERNAL_STORAGE have no folder of their own here: both lead to Documents.
  EXPECT_EQ(single(R"({"path":"a.txt","directory":"DATA"})"), textOf("Documents/a.txt"));
  EXPECT_EQ(single(R"({"path":"a.txt","directory":"EXTERNAL_STORAGE"})"), textOf("Documents/a.txt"));
  EXPECT_EQ(single(R"({"path":"a.txt","directory":"CACHE"})"), textOf("Library/Caches/a.txt"));
  EXPECT_EQ(single(R"({"path":"a.txt","directory":"LIBRARY"})"), textOf("Library/a.txt"));
  EXPECT_EQ(single(R"({"path":"a.txt","directory":"LIBRARY_NO_CLOUD"})"), textOf("Library/NoCloud/a.txt"));
  EXPECT_EQ(single(R"({"path":"a.txt","directory":"TEMPORARY"})"), textOf("tmp/a.txt"));
  // A directory that is empty, or not a string as in the next case, counts as not given. The path
  // is then taken as a full path, which is why pathOf supplies an absolute one.
  EXPECT_EQ(single(R"({"path":")" + pathOf("Library/x.txt") + R"(","directory":""})"), textOf("Library/x.txt"));
  EXPECT_EQ(single(R"({"path":")" + pathOf("Library/x.txt") + R"(","directory":7})"), textOf("Library/x.txt"));
}

TEST_F(LocationResolverTest, SinglePathFailures) {
  EXPECT_EQ(singleError(R"({"path":"../outside","directory":"DATA"})"), "Invalid '../outside' path. TQ-PLUG-FILE-0006");
  // An empty path is an invalid path, while a missing path or one that isn't a string is an
  // invalid input, with another code.
  EXPECT_EQ(singleError(R"({"path":""})"), "Invalid path. TQ-PLUG-FILE-0006");
  EXPECT_EQ(singleError(R"({"directory":"DATA"})", "readdir"), "The 'readdir' input parameters aren't valid. TQ-PLUG-FILE-0005");
  EXPECT_EQ(singleError(R"({"path":3})", "mkdir"), "The 'mkdir' input parameters aren't valid. TQ-PLUG-FILE-0005");
  // The message needs a known method; for a name that isn't one it falls back to 'getUri'.
  EXPECT_EQ(singleError(R"({})", "somethingElse"), "The 'getUri' input parameters aren't valid. TQ-PLUG-FILE-0005");
}

// Without a usable "toDirectory", be it missing, empty or unknown, the destination shares the
// source's directory. The "bogus" case uses TEMPORARY on purpose: an unknown "directory" leads to
// Documents, so ending in tmp shows that "toDirectory" falls back differently.
TEST_F(LocationResolverTest, DualPaths) {
  struct Case {
    std::string options;
    std::string source, destination;
  };
  const std::vector<Case> cases = {
      {R"({"from":"a.txt","to":"b.txt","directory":"TEMPORARY","toDirectory":"bogus"})", "tmp/a.txt", "tmp/b.txt"},
      {R"({"from":"a.txt","to":"b.txt","directory":"TEMPORARY"})", "tmp/a.txt", "tmp/b.txt"},
      {R"({"from":"a.txt","to":"b.txt","directory":"TEMPORARY","toDirectory":"CACHE"})", "tmp/a.txt",
       "Library/Caches/b.txt"},
      {R"({"from":"a.txt","to":"b.txt","directory":"DOCUMENTS","toDirectory":""})", "Documents/a.txt",
       "Documents/b.txt"},
  };
  for (const auto& c : cases) {
    // The source comes first in the pair; both cases and bindings keep that order, as swapped URLs
    // would have the same type.
    const auto [source, destination] = resolver.resolveDualPaths(callOf("rename", c.options));
    EXPECT_EQ(source.absoluteString(), textOf(c.source)) << c.options;
    EXPECT_EQ(destination.absoluteString(), textOf(c.destination)) << c.options;
  }
}

TEST_F(LocationResolverTest, DualPathFailures) {
  const auto error = [&](const std::string& method, const std::string& options) {
    const auto thrown = thrownBy<FilesystemError>([&] { resolver.resolveDualPaths(callOf(method, options)); });
    return thrown ? thrown->message() : "";
  };
  // With two bad paths the source is reported. The next case has a good source, so the
  // destination's own check is the one that speaks.
  EXPECT_EQ(error("rename", R"({"from":"../a","to":"../b","directory":"DATA"})"), "Invalid '../a' path.");
  EXPECT_EQ(error("copy", R"({"from":"a.txt","to":"../b","directory":"DATA"})"), "Invalid '../b' path.");
  EXPECT_EQ(error("copy", R"({"from":"a.txt"})"), "The 'copy' input parameters aren't valid.");
  EXPECT_EQ(error("rename", R"({"to":"a.txt"})"), "The 'rename' input parameters aren't valid.");
}

// Covers how the options choose between text and bytes. An encoding that is missing or isn't a
// string means bytes, and "UTF-8" reads the same as "utf8".
TEST(FilesystemCallOptions, EncodingAndPayload) {
  using filelib::KELFILEEncoding;
  using filelib::KELFILEEncodingValueMapper;
  using filelib::KELFILEStringEncoding;
  const auto encodingOf = [](const std::string& options) { return getEncoding(callOf("readFile", options)); };
  EXPECT_EQ(encodingOf(R"({})"), KELFILEEncoding::byteBuffer());
  EXPECT_EQ(encodingOf(R"({"encoding":5})"), KELFILEEncoding::byteBuffer());
  EXPECT_EQ(encodingOf(R"({"encoding":"ascii"})"), KELFILEEncoding::string(KELFILEStringEncoding::ascii));
  EXPECT_EQ(encodingOf(R"({"encoding":"utf16"})"), KELFILEEncoding::string(KELFILEStringEncoding::utf16));
  EXPECT_EQ(encodingOf(R"({"encoding":"utf8"})"), KELFILEEncoding::string(KELFILEStringEncoding::utf8));
  EXPECT_EQ(encodingOf(R"({"encoding":"UTF-8"})"), KELFILEEncoding::string(KELFILEStringEncoding::utf8));

  // The encoding decides what "data" means. With "utf8" the text "aGk=" is kept as those four
  // characters; without an encoding it is Base64 and becomes the two bytes of "hi".
  const auto payloadOf = [](const std::string& options) { return getEncodingMapper(callOf("writeFile", options)); };
  EXPECT_EQ(payloadOf(R"({"data":"aGk=","encoding":"utf8"})"),
            KELFILEEncodingValueMapper::string(KELFILEStringEncoding::utf8, "aGk="));
  EXPECT_EQ(payloadOf(R"({"data":"aGk="})"), KELFILEEncodingValueMapper::byteBuffer({'h', 'i'}));
  EXPECT_EQ(payloadOf(R"({"data":"data:text/plain;base64,aGk="})"), KELFILEEncodingValueMapper::byteBuffer({'h', 'i'}));
  // No value at all stands for an unusable payload, be it undecodable, not a string or missing.
  // The plugin answers such writes with its invalid-input error.
  EXPECT_EQ(payloadOf(R"({"data":"not base64!"})"), std::nullopt);
  EXPECT_EQ(payloadOf(R"({"data":12})"), std::nullopt);
  EXPECT_EQ(payloadOf(R"({})"), std::nullopt);
}

}  // namespace
}  // namespace tideway::filesystem
