// Raw paths and file URLs reach the container, the resources folder (read only) and the folders the
// configuration grants ("filesystem.scope"), nothing else: over the stdio bridge of the real binary, with
// a home folder and XDG user folders of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/JsonText.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::filesystem {
namespace {

namespace fs = std::filesystem;
using json::JsonObject;

// Starts the real binary with a configuration and a list of calls, then compares the answers, the
// exit status, the error text and the files on disk. SetUp builds one tree holding a home folder,
// a container, a resources folder and an outside folder, and points the environment at that home.
// A test writes its scope with writeConfig if it needs one, passes the calls to play(), and reads
// the rest from session_, which play() fills. Paths are absolute and built from root_, so the tree
// has to exist before any configuration or call is put together.
class FileScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made canonical because the temporary folder may itself lie behind a link; the paths built
    // from it then equal their resolved form.
    root_ = fs::canonical(testing::makeTemporaryDirectory("tideway-scope")).string();
    home_ = root_ + "/home";
    container_ = root_ + "/c";
    put("home/Music/song.txt", "la");
    put("home/Papers/Exports/old.txt", "old");
    put("home/private.txt", "private");
    put("outside/secret.txt", "secret");
    put("res/www/index.html", "<html>");
    put("c/Documents/a.txt", "A");
    // The documents folder is deliberately Papers, not Documents: a grant on $XDG_DOCUMENTS_DIR
    // works only if this file is really read.
    put("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    // A link inside the granted Music folder that leads out of it, so /Music/out/secret.txt looks
    // granted by its text but isn't by its target.
    fs::create_directory_symlink(root_ + "/outside", home_ + "/Music/out");
    // The 1 overwrites a value that is already set; with 0 the home folder of whoever runs the
    // tests would stay in force.
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
  }
  // remove_all deletes links without following them, so Music/out goes as a link and its target
  // goes as part of the tree.
  void TearDown() override { fs::remove_all(root_); }

  // Parent folders are made first because a stream doesn't create them. An existing file is
  // replaced, which lets a test swap the user-dirs.dirs written by SetUp.
  void put(const std::string& relative, const std::string& content) const {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative, std::ios::binary) << content;
  }
  // A missing file reads as empty text, so a comparison with non-empty content also proves that
  // the file exists.
  std::string contentOf(const std::string& relative) const {
    std::ifstream in(root_ + "/" + relative, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  // The scope goes in as raw JSON, not as a quoted string, so a test can pass a malformed entry or
  // even an object where a list belongs. Each call overwrites the same tideway.json.
  std::string writeConfig(const std::string& scope) const {
    const std::string path = root_ + "/tideway.json";
    std::ofstream(path) << R"({"resources":")" << root_ << R"(/res","filesystem":{"scope":)" << scope << "}}";
    return path;
  }

  // Plays the calls (method, options) and returns each answer as "ok" or "code message", in order.
  std::vector<std::string> play(const std::vector<std::pair<std::string, JsonObject>>& calls,
                                const std::vector<std::string>& arguments) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // The position in the list serves as the call's id, which is how its answer is found again
      // below.
      lines.push_back(json::toJsonText(JsonObject{{"type", "call"}, {"id", std::to_string(i)}, {"plugin", "Filesystem"},
                                                  {"method", calls[i].first}, {"options", calls[i].second}}));
    }
    session_ = testing::runSession(TIDEWAY_BINARY, arguments, lines);
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // Looked up by id, so the order in which answers arrive doesn't matter. A call without an
      // answer still adds an entry, which keeps answers[i] in step with calls[i].
      const auto result = testing::resultFor(session_, std::to_string(i));
      if (!result) {
        answers.push_back("no answer");
      } else if (result->getBool("ok") == true) {
        answers.push_back("ok");
      } else {
        const auto error = result->getObject("error").value_or(JsonObject{});
        answers.push_back(error.getString("code").value_or("-") + " " + error.getString("message").value_or(""));
      }
    }
    return answers;
  }

  std::string root_, home_, container_;
  // Holds the latest run only; a further play() replaces it, so exit status and error text must be
  // checked before that.
  testing::Session session_;
};

// The message quotes the path as the caller sent it, so file URLs and paths with ".." are expected
// back unresolved.
std::string invalid(const std::string& path) { return "TQ-PLUG-FILE-0006 Invalid '" + path + "' path."; }

TEST_F(FileScopeTest, RawPathsReachOnlyTheScope) {
  const std::string config =
      writeConfig(R"([{"path":"~/Music","access":"read"},{"path":"$XDG_DOCUMENTS_DIR/Exports","access":"readwrite"}])");
  const std::string music = home_ + "/Music";
  // Where $XDG_DOCUMENTS_DIR/Exports leads: $XDG_DOCUMENTS_DIR is home/Papers in the
  // user-dirs.dirs of SetUp.
  const std::string exports = home_ + "/Papers/Exports";
  const std::string outside = root_ + "/outside";
  const auto write = [](const std::string& path) {
    return JsonObject{{"path", path}, {"data", "new"}, {"encoding", "utf8"}};
  };
  const auto at = [](const std::string& path) { return JsonObject{{"path", path}}; };
  // Pairs with expected by index: fourteen refusals first, then eight calls that succeed. The
  // order matters on disk too, since the later read and copy need song.txt to have survived the
  // refused deleteFile and rename.
  const std::vector<std::pair<std::string, JsonObject>> calls = {
      {"readFile", at("/etc/passwd")},
      {"readFile", at(outside + "/secret.txt")},
      {"readFile", at("file://" + outside + "/secret.txt")},
      {"writeFile", write(outside + "/new.txt")},
      {"readFile", at(home_ + "/private.txt")},
      {"readdir", at(home_)},
      {"readFile", at(music + "/out/secret.txt")},
      {"readFile", at(music + "/../private.txt")},
      {"readFile", at("https://example.org" + outside + "/secret.txt")},
      {"readFile", at("secret.txt")},
      {"writeFile", write(music + "/new.txt")},
      {"deleteFile", at(music + "/song.txt")},
      {"rename", JsonObject{{"from", music + "/song.txt"}, {"to", container_ + "/Documents/song.txt"}}},
      {"writeFile", write(root_ + "/res/www/new.html")},
      // Granted, the container and the resources
      {"readFile", at(music + "/song.txt")},
      {"stat", at("file://" + music)},
      {"copy", JsonObject{{"from", music + "/song.txt"}, {"to", container_ + "/Documents/song.txt"}}},
      {"writeFile", write(exports + "/new.txt")},
      {"appendFile", write("file://" + exports + "/old.txt")},
      {"readFile", at(container_ + "/Documents/a.txt")},
      {"writeFile", write("file://" + container_ + "/Documents/b.txt")},
      {"readFile", at(root_ + "/res/www/index.html")},
  };
  // The refused rename and the accepted copy name the same source and destination. Moving would
  // remove song.txt from a folder granted for reading only, while copying merely reads it.
  const std::vector<std::string> expected = {
      invalid("/etc/passwd"),
      invalid(outside + "/secret.txt"),
      invalid("file://" + outside + "/secret.txt"),
      invalid(outside + "/new.txt"),
      invalid(home_ + "/private.txt"),
      invalid(home_),
      invalid(music + "/out/secret.txt"),
      invalid(music + "/../private.txt"),
      invalid("https://example.org" + outside + "/secret.txt"),
      invalid("secret.txt"),
      invalid(music + "/new.txt"),
      invalid(music + "/song.txt"),
      invalid(music + "/song.txt"),
      invalid(root_ + "/res/www/new.html"),
      "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok",
  };
  const auto answers = play(calls, {"--config", config, "--container", container_, "--virtual-clock"});
  // A run that ended badly stops here with its error text, instead of reporting a mismatch for
  // each call.
  ASSERT_EQ(session_.exitStatus, 0) << session_.errorText;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(answers[i], expected[i]) << calls[i].first << " " << json::toJsonText(calls[i].second);
  }
  // An error answer alone doesn't prove that nothing happened, so the disk is checked for traces
  // of the refused calls as well.
  EXPECT_FALSE(fs::exists(outside + "/new.txt"));
  EXPECT_FALSE(fs::exists(music + "/new.txt"));
  EXPECT_EQ(contentOf("home/Music/song.txt"), "la");
  EXPECT_EQ(contentOf("c/Documents/song.txt"), "la");
  EXPECT_EQ(contentOf("home/Papers/Exports/new.txt"), "new");
  // The append kept the old content: "old" followed by "new".
  EXPECT_EQ(contentOf("home/Papers/Exports/old.txt"), "oldnew");
  EXPECT_EQ(contentOf("c/Documents/b.txt"), "new");
}

TEST_F(FileScopeTest, WithoutAConfigurationTheContainerIsTheScope) {
  // The song is the one that can be read under a grant in the test above; here no --config is
  // passed, so its refusal comes from the missing grant.
  const auto answers = play({{"readFile", JsonObject{{"path", container_ + "/Documents/a.txt"}}},
                             {"readFile", JsonObject{{"path", home_ + "/Music/song.txt"}}}},
                            {"--container", container_, "--virtual-clock"});
  EXPECT_EQ(answers, (std::vector<std::string>{"ok", invalid(home_ + "/Music/song.txt")}));
}

// xdg-user-dirs turns a folder off by setting it to the home folder: that must not grant the home folder.
TEST_F(FileScopeTest, AUserFolderThatIsNotSetGrantsNothing) {
  // Replaces the file from SetUp. The trailing slash still means the home folder, and the videos
  // folder has no line at all.
  put("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/\"\n");
  // Entries 0 and 1 lead nowhere, for two different reasons, while entry 2 is usable. It names no
  // access, and reading has to work without it.
  const std::string config =
      writeConfig(R"([{"path":"$XDG_MUSIC_DIR","access":"readwrite"},{"path":"$XDG_VIDEOS_DIR/x"},{"path":"~/Music"}])");
  // private.txt lies directly in the home folder, so it would be readable if entry 0 had granted
  // that folder. The song shows that entry 2 still counts after two dropped ones.
  const auto answers = play({{"readFile", JsonObject{{"path", home_ + "/private.txt"}}},
                             {"readFile", JsonObject{{"path", home_ + "/Music/song.txt"}}}},
                            {"--config", config, "--container", container_, "--virtual-clock"});
  ASSERT_EQ(session_.exitStatus, 0) << session_.errorText;
  EXPECT_EQ(answers, (std::vector<std::string>{invalid(home_ + "/private.txt"), "ok"}));
  // Dropped entries are reported by index on the error stream while the run still ends with status
  // 0.
  EXPECT_NE(session_.errorText.find("filesystem.scope[0]: $XDG_MUSIC_DIR is not set for this user"), std::string::npos)
      << session_.errorText;
  EXPECT_NE(session_.errorText.find("filesystem.scope[1]: $XDG_VIDEOS_DIR/x is not set for this user"), std::string::npos)
      << session_.errorText;
}

TEST_F(FileScopeTest, AScopeEntryThatCannotBeReadStopsTheStart) {
  // An access word that isn't accepted, a missing path, an unknown folder variable and an object
  // instead of a list. Unlike $XDG_VIDEOS_DIR above, which is known but not set, $XDG_NOTHING_DIR
  // is an error; its entry comes second, so the message must carry index 1.
  const struct {
    std::string scope, message;
  } cases[] = {
      {R"([{"path":"~/Music","access":"write"}])", "filesystem.scope[0].access"},
      {R"([{"access":"read"}])", "filesystem.scope[0]: Missing required property 'path'"},
      {R"([{"path":"~/Music"},{"path":"$XDG_NOTHING_DIR","access":"read"}])", "filesystem.scope[1].path"},
      {R"({"path":"~/Music"})", "filesystem.scope"},
  };
  for (const auto& c : cases) {
    // No calls are needed, since the start itself must fail; only the session is looked at.
    play({}, {"--config", writeConfig(c.scope), "--container", container_});
    EXPECT_EQ(session_.exitStatus, 2) << c.scope;
    EXPECT_NE(session_.errorText.find(c.message), std::string::npos) << c.scope << "\n" << session_.errorText;
  }
}

}  // namespace
}  // namespace tideway::filesystem
