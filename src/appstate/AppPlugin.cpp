/*
 * Links the life of the native application to the web side. The constructor fills the method
 * table; load() then subscribes to notifications and turns them into listener events. Calls from
 * the web are answered from the bundle's info, the event relay or the application object. The two
 * URL notifications share one payload builder, so they reach listeners in the same shape. What
 * load() registers, the destructor removes.
 */
#include "appstate/AppPlugin.hpp"

#include "host/AppEventRelay.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/ui/Application.hpp"

namespace tideway::appstate {

namespace foundation = platform::foundation;
namespace ui = platform::ui;
using json::JsonObject;
using json::JsonValue;
using host::PluginCall;

namespace {

// A missing key and a value that is not text look the same to callers: both give empty text, so
// the fields built from it are present even when the source lacks them.
std::string textOrEmpty(const foundation::Dictionary& dictionary, const std::string& key) {
  auto entry = dictionary.find(key);
  if (entry == dictionary.end() || !entry->second.string()) return {};
  return *entry->second.string();
}

}  // namespace

AppPlugin::AppPlugin() : PluginBase("AppPlugin", "App") {
  using enum host::PluginReturnType;
  setPluginMethods({
      {"exitApp", promise, bind(this, &AppPlugin::exitApp)},
      {"getInfo", promise, bind(this, &AppPlugin::getInfo)},
      {"getAppLanguage", promise, bind(this, &AppPlugin::getAppLanguage)},
      {"getLaunchUrl", promise, bind(this, &AppPlugin::getLaunchUrl)},
      {"getState", promise, bind(this, &AppPlugin::getState)},
      {"minimizeApp", promise, bind(this, &AppPlugin::minimizeApp)},
      {"toggleBackButtonHandler", promise, bind(this, &AppPlugin::toggleBackButtonHandler)},
  });
}

AppPlugin::~AppPlugin() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  // The two URL observers were registered under this pointer and their handlers capture it raw, so
  // they must be gone before the object is.
  center.removeObserver(static_cast<const void*>(this));
  // The four state observers are known only by their tokens; removal by pointer does not name
  // them.
  for (const auto& token : observers_) center.removeObserver(token);
}

void AppPlugin::load() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.addObserver(
      this, [this](const foundation::Notification& n) { handleUrlOpened(n); }, host::AppEventRelay::kOpenURLNotification);
  center.addObserver(
      this, [this](const foundation::Notification& n) { handleUniversalLink(n); },
      host::AppEventRelay::kUniversalLinkNotification);

  // weak_from_this() gives an empty pointer until a shared_ptr owns the plugin, so this belongs in
  // load() and would not work in the constructor. Holding it weakly keeps the notification centre
  // from prolonging the plugin's life.
  std::weak_ptr<host::PluginBase> weakSelf = weak_from_this();
  // Subscribes on the main queue and forwards one native notification as one web event. The event
  // name and data are fixed at subscription; what the notification itself carries is ignored.
  auto observe = [&](const char* name, std::string event, std::optional<JsonObject> data) {
    observers_.push_back(center.addObserver(name, &platform::dispatch::DispatchQueue::main(),
                                            [weakSelf, event = std::move(event), data](const foundation::Notification&) {
                                              if (auto self = weakSelf.lock()) self->notifyListeners(event, data);
                                            }));
  };
  // Becoming active and resigning share one event and differ only in isActive, while pause and
  // resume are separate events without data.
  observe(ui::kDidBecomeActiveNotification, "appStateChange", JsonObject{{"isActive", true}});
  observe(ui::kWillResignActiveNotification, "appStateChange", JsonObject{{"isActive", false}});
  observe(ui::kDidEnterBackgroundNotification, "pause", std::nullopt);
  observe(ui::kWillEnterForegroundNotification, "resume", std::nullopt);
}

// A notification whose object is not a dictionary is dropped and raises no event.
void AppPlugin::handleUrlOpened(const foundation::Notification& notification) {
  if (const auto* dictionary = notification.object.dictionary()) {
    notifyListeners("appUrlOpen", makeUrlOpenObject(*dictionary), true);
  }
}

void AppPlugin::handleUniversalLink(const foundation::Notification& notification) {
  if (const auto* dictionary = notification.object.dictionary()) {
    notifyListeners("appUrlOpen", makeUrlOpenObject(*dictionary), true);
  }
}

// Without a usable "url" the result is an empty object, and the handlers above still send the
// event with it, so a listener must check for "url".
JsonObject AppPlugin::makeUrlOpenObject(const foundation::Dictionary& dictionary) {
  auto entry = dictionary.find("url");
  if (entry == dictionary.end() || !entry->second.url()) return {};
  const foundation::URL& url = *entry->second.url();

  // Stays empty when no options were given; the two ios fields then hold empty text and are not
  // left out.
  foundation::Dictionary options;
  if (auto given = dictionary.find("options"); given != dictionary.end() && given->second.dictionary()) {
    options = *given->second.dictionary();
  }
  return JsonObject{
      {"url", url.absoluteString()},
      {"iosSourceApplication", textOrEmpty(options, ui::kOpenURLOptionsSourceApplicationKey)},
      {"iosOpenInPlace", textOrEmpty(options, ui::kOpenURLOptionsOpenInPlaceKey)},
  };
}

void AppPlugin::exitApp(const PluginCall& call) { call.unimplemented(); }

void AppPlugin::getInfo(const PluginCall& call) {
  const auto info = foundation::Bundle::main().infoDictionary();
  // Only a bundle without any info dictionary rejects the call; a single missing entry, such as
  // the display name, comes back as empty text.
  if (!info) {
    call.reject("Unable to get App Info");
    return;
  }
  call.resolve(JsonObject{
      {"name", textOrEmpty(*info, "CFBundleDisplayName")},
      {"id", textOrEmpty(*info, "CFBundleIdentifier")},
      {"build", textOrEmpty(*info, "CFBundleVersion")},
      {"version", textOrEmpty(*info, "CFBundleShortVersionString")},
  });
}

void AppPlugin::getAppLanguage(const PluginCall& call) {
  const auto localizations = foundation::Bundle::main().preferredLocalizations();
  // Only the first preferred localization is reported. With an empty list the "value" key is still
  // there, holding a default JsonValue.
  call.resolve(JsonObject{{"value", localizations.empty() ? JsonValue() : JsonValue(localizations.front())}});
}

void AppPlugin::getLaunchUrl(const PluginCall& call) {
  // Having no URL is not an error: the call resolves without data.
  if (const auto url = host::AppEventRelay::shared().lastURL()) {
    call.resolve(JsonObject{{"url", url->absoluteString()}});
  } else {
    call.resolve();
  }
}

void AppPlugin::getState(const PluginCall& call) {
  // The application state is read on the main queue, where UI state belongs. The call is captured
  // by copy because this method returns before the block runs.
  platform::dispatch::DispatchQueue::main().async([call] {
    call.resolve(JsonObject{{"isActive", ui::Application::shared().applicationState() == ui::ApplicationState::active}});
  });
}

void AppPlugin::minimizeApp(const PluginCall& call) { call.unimplemented(); }

void AppPlugin::toggleBackButtonHandler(const PluginCall& call) { call.unimplemented(); }

}  // namespace tideway::appstate
