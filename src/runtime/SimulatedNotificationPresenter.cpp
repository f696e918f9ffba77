/*
 * Translates what the notification center asks to show into JSON reports and sends them through
 * SimulationControl. Each call builds one object whose "op" names the event, with option bits
 * spelled out as names. Nothing is stored between calls, so every report stands by itself.
 */
#include "runtime/SimulatedNotificationPresenter.hpp"

#include "runtime/SimulationControl.hpp"

namespace tideway::runtime {

namespace un = platform::usernotifications;
using json::JsonArray;
using json::JsonObject;

namespace {

// The names come out in this fixed order whatever the bits' values; no bits give an empty array,
// not a missing one.
JsonArray presentationNames(un::PresentationOptions options) {
  JsonArray names;
  if (options & un::kPresentationBadge) names.emplace_back("badge");
  if (options & un::kPresentationSound) names.emplace_back("sound");
  if (options & un::kPresentationList) names.emplace_back("list");
  if (options & un::kPresentationBanner) names.emplace_back("banner");
  return names;
}

JsonArray actionsOf(const un::NotificationCategory& category) {
  JsonArray actions;
  for (const auto& action : category.actions) {
    JsonObject described{{"id", action.identifier}, {"title", action.title}};
    JsonArray options;
    if (action.options & un::kActionAuthenticationRequired) options.emplace_back("authenticationRequired");
    if (action.options & un::kActionDestructive) options.emplace_back("destructive");
    if (action.options & un::kActionForeground) options.emplace_back("foreground");
    // "options" and "textInput" are left out when they don't apply, so a plain action has just
    // "id" and "title".
    if (!options.empty()) described.set("options", std::move(options));
    if (action.textInput) {
      described.set("textInput", JsonObject{{"buttonTitle", action.textInput->buttonTitle},
                                            {"placeholder", action.textInput->placeholder}});
    }
    actions.emplace_back(std::move(described));
  }
  return actions;
}

}  // namespace

void SimulatedNotificationPresenter::presentAuthorizationPrompt(un::AuthorizationOptions options) {
  JsonArray names;
  if (options & un::kAuthorizationBadge) names.emplace_back("badge");
  if (options & un::kAuthorizationSound) names.emplace_back("sound");
  if (options & un::kAuthorizationAlert) names.emplace_back("alert");
  simulation_.report(JsonObject{{"op", "notifications.authorizationPrompt"}, {"options", std::move(names)}});
}

// `category` may be null, and then no actions are reported. Identifier, title, body and options
// are in every report; the other keys appear only when there is something to say.
void SimulatedNotificationPresenter::present(const un::Notification& notification, un::PresentationOptions options,
                                           const un::NotificationCategory* category) {
  const auto& content = notification.request().content();
  JsonObject report{{"op", "notification.presented"},
                    {"identifier", notification.request().identifier()},
                    {"title", content.title},
                    {"body", content.body},
                    {"options", presentationNames(options)}};
  if (!content.categoryIdentifier.empty()) report.set("category", content.categoryIdentifier);
  // The sound needs both the option and a sound in the content. With the option alone, "options"
  // lists "sound" but there is no "sound" key; the badge below works the same way.
  if ((options & un::kPresentationSound) && content.sound) report.set("sound", content.sound->name());
  if ((options & un::kPresentationBadge) && content.badge) report.set("badge", *content.badge);
  if (category && !category->actions.empty()) report.set("actions", actionsOf(*category));
  if (!content.attachments.empty()) {
    JsonArray attachments;
    // Only the identifiers are reported, not the attached files.
    for (const auto& attachment : content.attachments) attachments.emplace_back(attachment.identifier());
    report.set("attachments", std::move(attachments));
  }
  simulation_.report(std::move(report));
}

void SimulatedNotificationPresenter::showBadge(std::int64_t count) {
  simulation_.report(JsonObject{{"op", "notification.badge"}, {"count", count}});
}

}  // namespace tideway::runtime
