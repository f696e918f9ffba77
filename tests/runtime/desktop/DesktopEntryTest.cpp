// The desktop entry of an application: its command survives any path (the desktop runs exactly the
// program and folder it names, nothing a quote or a dollar sign in a name could add), it declares the
// application's schemes, and ids, schemes and paths it cannot hold are refused.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DesktopTesting.hpp"
#include "runtime/DesktopEntryText.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {
namespace {

namespace fs = std::filesystem;
using runtime::DesktopEntry;

// The entry is checked by GLib itself: its key file parser reads the text back, then its launcher
// runs the command. The program is a script that records its arguments, so the test sees what a
// started program would really get.
TEST(DesktopEntryTest, TheDesktopRunsExactlyTheProgramAndFolderNamedWithTheURL) {
  const fs::path root = makeTemporaryDirectory("tideway-entry");
  // Names with every character the entry's quoting must carry through.
  const fs::path programFolder = root / "bin $HOME \"quoted\" `date` back\\slash; it's";
  // A shell that expanded this name would create a file called pwned in the working directory,
  // which is looked for at the end. An unescaped %u would be replaced by the URL.
  const fs::path appFolder = root / "my app $(touch pwned) 100%u";
  fs::create_directories(programFolder);
  fs::create_directories(appFolder);
  const fs::path program = programFolder / "tideway";
  const fs::path record = root / "arguments.txt";
  // The script writes one argument to a line, so a path split at a space would show as extra lines
  // in the record.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);

  std::string error;
  const auto text = runtime::desktopEntryText(
      DesktopEntry{"org.example.odd", "Odd \"name\"\nsecond line", program.string(), appFolder.string(), {"demo", "demo-b"}},
      error);
  ASSERT_TRUE(text) << error;

  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_data(file, text->c_str(), text->size(), G_KEY_FILE_NONE, nullptr)) << *text;
  // GLib undoes the key file's escapes here, so the line break in the name has to come back as a
  // real one and not end the entry early.
  gchar* name = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
  EXPECT_STREQ(name, "Odd \"name\"\nsecond line");
  g_free(name);
  gsize count = 0;
  gchar** types = g_key_file_get_string_list(file, "Desktop Entry", "MimeType", &count, nullptr);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(types[0], "x-scheme-handler/demo");
  EXPECT_STREQ(types[1], "x-scheme-handler/demo-b");
  g_strfreev(types);

  GDesktopAppInfo* application = g_desktop_app_info_new_from_keyfile(file);
  g_key_file_free(file);
  ASSERT_NE(application, nullptr) << *text;
  // A list of one element on the stack, with no next and no previous, so there is nothing to free.
  GList uris{const_cast<char*>("demo://item/4?a=1&b=$2"), nullptr, nullptr};
  GPid started = 0;
  GError* failure = nullptr;
  // This form of launch hands out the process id through the callback, and
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for waitpid below. Without both, the record could
  // be read before the script has written it.
  const bool launched = g_desktop_app_info_launch_uris_as_manager(
      application, &uris, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
      [](GDesktopAppInfo*, GPid pid, gpointer out) { *static_cast<GPid*>(out) = pid; }, &started, &failure);
  ASSERT_TRUE(launched) << (failure ? failure->message : "") << "\n" << *text;
  int status = 0;
  ::waitpid(started, &status, 0);
  g_object_unref(application);

  std::ifstream recorded(record);
  std::vector<std::string> arguments;
  for (std::string line; std::getline(recorded, line);) arguments.push_back(line);
  // Exactly three arguments: the spaces, quotes and dollar signs in the folder and the URL have
  // split or added nothing.
  EXPECT_EQ(arguments, (std::vector<std::string>{"run", appFolder.string(), "demo://item/4?a=1&b=$2"})) << *text;
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  fs::remove_all(root);
}

TEST(DesktopEntryTest, RefusesWhatAnEntryCannotHold) {
  // The cases borrow their sound fields from this entry, which must itself be accepted first; a
  // refusal then comes from the field that was changed.
  const DesktopEntry good{"org.example.app", "App", "/usr/bin/tideway", "/srv/app", {"demo"}};
  const struct {
    const char* what;
    DesktopEntry entry;
  } cases[] = {
      {"an id that leaves the folder", {"../evil", "App", good.executable, good.appDirectory, {}}},
      {"an id with a slash", {"org/example", "App", good.executable, good.appDirectory, {}}},
      {"a hidden id", {".app", "App", good.executable, good.appDirectory, {}}},
      {"no id", {"", "App", good.executable, good.appDirectory, {}}},
      {"a scheme with a space", {good.appId, "App", good.executable, good.appDirectory, {"de mo"}}},
      {"a scheme with a separator", {good.appId, "App", good.executable, good.appDirectory, {"demo;text/html"}}},
      {"a scheme starting with a digit", {good.appId, "App", good.executable, good.appDirectory, {"1demo"}}},
      {"a folder with a line break", {good.appId, "App", good.executable, "/srv/app\nExec=evil", {}}},
      {"a program whose path holds a percent sign", {good.appId, "App", "/opt/100%/tideway", good.appDirectory, {}}},
  };
  std::string error;
  EXPECT_TRUE(runtime::desktopEntryText(good, error)) << error;
  for (const auto& item : cases) {
    // Cleared for each case, so that a message left by the one before cannot pass for this one's.
    error.clear();
    EXPECT_FALSE(runtime::desktopEntryText(item.entry, error)) << item.what;
    EXPECT_FALSE(error.empty()) << item.what;
  }
}

}  // namespace
}  // namespace tideway::testing
