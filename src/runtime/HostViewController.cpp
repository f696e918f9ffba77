#include "runtime/HostViewController.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ApplicationMain.hpp"
#include "runtime/Launch.hpp"

namespace tideway::runtime {

namespace foundation = platform::foundation;
namespace ui = platform::ui;

HostViewController::HostViewController() = default;

HostViewController::~HostViewController() {
  foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void HostViewController::registerAsMainInterface() {
  ui::ClassRegistry::registerMainInterface([] { return std::make_shared<HostViewController>(); });
}

void HostViewController::viewDidLoad() {
  // The session ends when the application terminates, whoever still holds this controller then (a
  // plugin's presenter, say): the transport, the plugins and the backends go first.
  foundation::NotificationCenter::defaultCenter().addObserver(
      this, [this](const foundation::Notification&) { session_.reset(); }, ui::kWillTerminateNotification);
  session_ = Launch::begin(weak_from_this());
}

}  // namespace tideway::runtime
