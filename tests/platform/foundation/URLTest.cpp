// URL paths and hosts, percent-encoding, symbolic-link resolution, and the ASCII case of protocol words.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/ASCIICase.hpp"
#include "platform/foundation/PercentEncoding.hpp"
#include "platform/foundation/URL.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::platform::foundation {
namespace {

URL url(const std::string& text) { return *URL::fromString(text); }

TEST(URL, PathParts) {
  struct Case {
    std::string text, path, last, extension;
    bool directory;
  };
  const std::vector<Case> cases = {
      {"file:///a/b/notes.txt", "/a/b/notes.txt", "notes.txt", "txt", false},
      {"file:///a/b/notes/", "/a/b/notes", "notes", "", true},
      {"file:///a/my%20file.tar.gz", "/a/my file.tar.gz", "my file.tar.gz", "gz", false},
      {"file:///a/.hidden", "/a/.hidden", ".hidden", "", false},
      {"file:///", "/", "/", "", true},
      {"file:///a/100%", "/a/100%", "100%", "", false},  // an escape that does not decode stays
      {"https://example.org/x/y.json?q=1#top", "/x/y.json", "y.json", "json", false},
      {"https://example.org", "", "", "", false},
  };
  for (const auto& c : cases) {
    const URL u = url(c.text);
    EXPECT_EQ(u.path(), c.path) << c.text;
    EXPECT_EQ(u.lastPathComponent(), c.last) << c.text;
    EXPECT_EQ(u.pathExtension(), c.extension) << c.text;
    EXPECT_EQ(u.hasDirectoryPath(), c.directory) << c.text;
  }
}

TEST(URL, Hosts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///a/b", ""},
      {"file://localhost/a", "localhost"},
      {"https://user:secret@example.org:8443/x?q#f", "example.org"},
      {"http://[::1]:8080/", "[::1]"},
      {"demo://item/4", "item"},
      {"demo:item", ""},
      {"https://example.org", "example.org"},
  };
  for (const auto& [text, host] : cases) EXPECT_EQ(url(text).host(), host) << text;
}

TEST(URL, AppendingAndDeletingComponents) {
  EXPECT_EQ(url("file:///d/").appendingPathComponent("a/b.txt").absoluteString(), "file:///d/a/b.txt");
  EXPECT_EQ(url("file:///d").appendingPathComponent("a b").absoluteString(), "file:///d/a%20b");
  EXPECT_EQ(url("file:///d").appendingPathComponent("").absoluteString(), "file:///d/");
  EXPECT_EQ(url("file:///d/").appendingPathComponent("").absoluteString(), "file:///d/");
  EXPECT_EQ(url("file:///d").appendingPathComponent("x", true).absoluteString(), "file:///d/x/");
  EXPECT_EQ(url("https://h/p?q").appendingPathComponent("x").absoluteString(), "https://h/p/x?q");
  EXPECT_EQ(url("file:///a/b/c.txt").deletingLastPathComponent().absoluteString(), "file:///a/b/");
  EXPECT_EQ(url("file:///a/b/").deletingLastPathComponent().absoluteString(), "file:///a/");
  EXPECT_EQ(url("file:///").deletingLastPathComponent().absoluteString(), "file:///");
}

TEST(URL, FileURLsArePercentEncoded) {
  EXPECT_EQ(URL::fileURLWithPath("/a b/ü#1?.txt").absoluteString(), "file:///a%20b/%C3%BC%231%3F.txt");
  EXPECT_EQ(URL::fileURLWithPath("/a b/ü#1?.txt").path(), "/a b/ü#1?.txt");
  EXPECT_EQ(URL::fileURLWithPath("/d", true).absoluteString(), "file:///d/");
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(URL::fileURLWithPath("rel/x").path(), (std::filesystem::path(here) / "rel/x").string());
}

TEST(URL, PercentEncodingRoundTrip) {
  EXPECT_EQ(addingPercentEncoding("a b&c=d/é?", URLAllowedCharacters::query), "a%20b&c=d/%C3%A9?");
  EXPECT_EQ(addingPercentEncoding("50%", URLAllowedCharacters::query), "50%25");
  EXPECT_EQ(addingPercentEncoding("a/b", URLAllowedCharacters::pathComponent), "a%2Fb");
  EXPECT_EQ(addingPercentEncoding("\xff", URLAllowedCharacters::query), std::nullopt);
  EXPECT_EQ(removingPercentEncoding("a%20b%C3%A9"), "a b\xc3\xa9");
  EXPECT_EQ(removingPercentEncoding("plain"), "plain");
  EXPECT_EQ(removingPercentEncoding("bad%2"), std::nullopt);
  EXPECT_EQ(removingPercentEncoding("bad%zz"), std::nullopt);
  EXPECT_EQ(removingPercentEncoding("%FF"), std::nullopt);  // not UTF-8
}

TEST(ASCIICase, FoldsOnlyASCIILetters) {
  EXPECT_EQ(asciiLowercased("Content-TYPE: Text/HTML; Ä"), "content-type: text/html; Ä");
  EXPECT_EQ(asciiUppercased("0000180d-0000-1000-8000-00805f9b34fb ä"), "0000180D-0000-1000-8000-00805F9B34FB ä");
  EXPECT_EQ(asciiLowercased("\xc0\xdf\xff"), "\xc0\xdf\xff");  // bytes of other encodings stay
  EXPECT_TRUE(equalsIgnoringASCIICase("Expect", "eXPECT"));
  EXPECT_TRUE(equalsIgnoringASCIICase("", ""));
  EXPECT_FALSE(equalsIgnoringASCIICase("data", "data:"));
  EXPECT_FALSE(equalsIgnoringASCIICase("Ä", "ä"));
  EXPECT_FALSE(equalsIgnoringASCIICase("[", "{"));  // 0x5B and 0x7B differ by the case bit, but are no letters
}

TEST(URL, ResolvingSymlinksFollowsLinksAndDots) {
  namespace fs = std::filesystem;
  const fs::path root = fs::canonical(testing::makeTemporaryDirectory());
  fs::create_directories(root / "inside");
  fs::create_directories(root / "outside");
  fs::create_directory_symlink(root / "outside", root / "inside/link");
  const URL base = URL::fileURLWithPath(root.string(), true);
  EXPECT_EQ(base.appendingPathComponent("inside/link/f.txt").resolvingSymlinksInPath().path(),
            (root / "outside/f.txt").string());
  EXPECT_EQ(base.appendingPathComponent("inside/../x").resolvingSymlinksInPath().path(), (root / "x").string());
  EXPECT_EQ(base.appendingPathComponent("inside/missing/../../y/").resolvingSymlinksInPath().absoluteString(),
            URL::fileURLWithPath((root / "y").string(), true).absoluteString());
  EXPECT_EQ(url("https://h/a/../b").resolvingSymlinksInPath().absoluteString(), "https://h/a/../b");
  fs::remove_all(root);
}

}  // namespace
}  // namespace tideway::platform::foundation
