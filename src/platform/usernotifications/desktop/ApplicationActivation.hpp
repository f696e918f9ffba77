#pragma once

#include <memory>
#include <string>

namespace tideway::platform::dbus {
class Connection;
}
namespace tideway::platform::dispatch {
class DispatchQueue;
}

namespace tideway::platform::usernotifications::desktop {

// Brings a running application forward the way a desktop does (org.freedesktop.Application's Activate
// on the application's own bus name), with the activation token a notification service gave for the
// person's click. Does nothing for an id that cannot name an application on the bus.
// The (empty) answer goes to `queue`.
void activateApplication(dbus::Connection& bus, const std::shared_ptr<dispatch::DispatchQueue>& queue,
                         const std::string& applicationId, const std::string& activationToken);

}  // namespace tideway::platform::usernotifications::desktop
