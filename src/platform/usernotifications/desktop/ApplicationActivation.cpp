/*
 * Asks an application, over the session's D-Bus interface for applications, to come to the front.
 * The call is not waited for, and its reply is dropped.
 */
#include "platform/usernotifications/desktop/ApplicationActivation.hpp"

#include <gio/gio.h>

#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::platform::usernotifications::desktop {

namespace {

// org.example.App-1 → /org/example/App_1
std::string objectPathOf(const std::string& applicationId) {
  std::string path = "/";
  for (const char c : applicationId) path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
  return path;
}

}  // namespace

void activateApplication(dbus::Connection& bus, const std::shared_ptr<dispatch::DispatchQueue>& queue,
                         const std::string& applicationId, const std::string& activationToken) {
  // Checked before the builder is set up, so this early return leaves nothing to free. The id also
  // serves as the bus name and the source of the object path.
  if (!g_application_id_is_valid(applicationId.c_str())) return;
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  if (!activationToken.empty()) {
    // The same token goes under both the newer and the older key, so applications that read either
    // one find it.
    g_variant_builder_add(&platformData, "{sv}", "activation-token", g_variant_new_string(activationToken.c_str()));
    g_variant_builder_add(&platformData, "{sv}", "desktop-startup-id", g_variant_new_string(activationToken.c_str()));
  }
  // g_variant_new ends the builder and takes over its contents, so no separate clear is needed.
  bus.call({applicationId, objectPathOf(applicationId), "org.freedesktop.Application", "Activate",
            g_variant_new("(a{sv})", &platformData)},
           std::chrono::seconds(5), queue, [](dbus::Reply) {});
}

}  // namespace tideway::platform::usernotifications::desktop
