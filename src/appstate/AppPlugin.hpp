#pragma once

#include <vector>

#include "host/PluginBase.hpp"
#include "platform/foundation/NotificationCenter.hpp"

namespace tideway::appstate {

// Tells the web application about the life of the native application — active or not, in the
// background or back, opened through a URL or a universal link — and answers queries about its name,
// identifier, build, version, language, launch URL and state. Calls arrive under the name "App".
class AppPlugin : public host::PluginBase {
 public:
  AppPlugin();
  ~AppPlugin() override;

  void load() override;

  // The "appUrlOpen" payload made from the dictionary a URL notification carries.
  static json::JsonObject makeUrlOpenObject(const platform::foundation::Dictionary& dictionary);

 private:
  void exitApp(const host::PluginCall& call);
  void getInfo(const host::PluginCall& call);
  void getAppLanguage(const host::PluginCall& call);
  void getLaunchUrl(const host::PluginCall& call);
  void getState(const host::PluginCall& call);
  void minimizeApp(const host::PluginCall& call);
  void toggleBackButtonHandler(const host::PluginCall& call);

  void handleUrlOpened(const platform::foundation::Notification& notification);
  void handleUniversalLink(const platform::foundation::Notification& notification);

  std::vector<platform::foundation::NotificationCenter::Token> observers_;
};

}  // namespace tideway::appstate
