#pragma once

namespace tideway::bluetooth {

// How a scan lets the user choose a device: not at all (results stream to the web application), in a
// system alert with one button per device, or in the DeviceListView sheet.
enum class DeviceListMode { none, alert, list };

}  // namespace tideway::bluetooth
