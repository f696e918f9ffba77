// Notification attachments come from the application's file scope only: the container, the resources
// folder and the folders the configuration grants; a URL that leads anywhere else fails the notification.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "notifications/NotificationSession.hpp"

namespace tideway {
namespace {

namespace fs = std::filesystem;
using json::JsonArray;
using json::JsonObject;
using namespace testing;

// Schedules one notification for each URL in a single session and checks two things for each: how
// the call was answered and whether the notification was presented. The same picture is placed in
// granted folders, in the resources, in the container and in a folder outside the scope, so only
// the way a URL leads to it decides the result.
TEST(AttachmentScope, AttachmentsComeFromTheScopeOnly) {
  // Links in the temporary path are resolved first, so the URLs and the configuration below are
  // built from the real path.
  const std::string root = fs::canonical(makeTemporaryDirectory("tideway-attach")).string();
  const std::string picture = std::string(TIDEWAY_FIXTURES) + "/notifications/resources/www/picture.png";
  for (const char* folder : {"home/Pictures", "outside", "res/www", "res/public"}) {
    fs::create_directories(root + "/" + folder);
    fs::copy_file(picture, root + "/" + folder + "/pic.png");
  }
  // The scope entry below starts with "~", so HOME has to point into the test's folder before the
  // session runs.
  setenv("HOME", (root + "/home").c_str(), 1);
  NotificationSessions sessions(JsonObject{
      {"resources", root + "/res"},
      {"filesystem", JsonObject{{"scope", JsonArray{JsonObject{{"path", "~/Pictures"}, {"access", "read"}}}}}}});
  fs::create_directories(sessions.container() + "/Documents");
  fs::copy_file(picture, sessions.container() + "/Documents/pic.png");
  // A link inside the container whose target is outside the scope, used by case 7.
  fs::create_directory_symlink(root + "/outside", sessions.container() + "/Documents/out");

  // Cases 6, 7, 8 and 10 all lead to outside/pic.png, which exists, so they are not refused for a
  // missing file. Case 8 begins with the granted folder, but its two ".." steps leave it. Case 9
  // would name the granted picture of case 1 if the path were cut at the encoded zero byte.
  const struct {
    int id;
    std::string url;
    bool shown;
  } cases[] = {
      {1, "file://" + root + "/home/Pictures/pic.png", true},
      {2, "tideway://localhost/_tideway_file_" + root + "/home/Pictures/pic.png", true},
      {3, "file://" + root + "/res/public/pic.png", true},
      {4, "file://" + sessions.container() + "/Documents/pic.png", true},
      {5, "tideway://localhost/pic.png", true},
      {6, "file://" + root + "/outside/pic.png", false},
      {7, "file://" + sessions.container() + "/Documents/out/pic.png", false},
      {8, "file://" + root + "/home/Pictures/../../outside/pic.png", false},
      {9, "file://" + root + "/home/Pictures/pic.png%00.txt", false},
      {10, "tideway://localhost/_tideway_file_" + root + "/outside/pic.png", false},
  };
  std::vector<std::string> lines;
  // Each notification gets a call of its own, with its id as the call id, so a refused URL fails
  // only its own call.
  for (const auto& c : cases) {
    lines.push_back(callLine(std::to_string(c.id), "schedule",
                             JsonObject{{"notifications", JsonArray{notification(c.id, {{"attachments", JsonArray{JsonObject{
                                                                                           {"id", "pic"}, {"url", c.url}}}}})}}}));
  }
  const auto session = sessions.run(lines);
  ASSERT_EQ(session.exitStatus, 0) << session.errorText;
  std::set<std::string> presented;
  for (const auto& report : simReports(session, "notification.presented")) presented.insert(*report.getString("identifier"));
  for (const auto& c : cases) {
    const std::string id = std::to_string(c.id);
    EXPECT_EQ(errorCodeOf(session, id), c.shown ? "resolved" : "TQ-PLUG-LNOT-0003") << c.url << "\n" << session.errorText;
    // A refused call must also leave nothing on the screen, not merely report an error.
    EXPECT_EQ(presented.contains(id), c.shown) << c.url;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tideway
