#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/RuntimeConfig.hpp"

namespace tideway::runtime {

// `tideway bundle APP_DIR --deb`: a Debian package of an application that carries its own copy of the
// runtime, so that it installs on any Debian machine with nothing else to fetch than the libraries its
// programs need (computed by dpkg-shlibdeps). The layout, for the application <appId>:
//
//   /usr/lib/<appId>/bin/tideway, lib/tideway/…   the runtime (stripped), laid out as an installation
//   /usr/lib/<appId>/app/                           APP_DIR's files; its tideway.json with the paths it
//                                                   names outside APP_DIR copied to /usr/lib/<appId>/data/
//   /usr/share/applications/<appId>.desktop         the desktop entry, handler of the bundle's URL schemes
//   /usr/share/icons/hicolor/…/apps/<appId>.*       the icon
//   /usr/share/metainfo/<appId>.metainfo.xml        the AppStream description
//   /etc/xdg/autostart/<appId>.agent.desktop        the delivery agent at login (when the runtime has one)
//   /usr/share/doc/<package>/copyright, changelog.gz
//
// The package's name is the appId in lower case, its version the bundle's CFBundleShortVersionString.
struct DebianPackageRequest {
  RuntimeConfig config;
  std::optional<std::string> configFile;  // the configuration file the application was read from
  std::string appDirectory;               // absolute
  std::vector<std::string> schemes;
  std::string outDirectory;
};

// Builds the package into the request's folder; its path, or nothing and why in `error`.
std::optional<std::string> buildDebianPackage(const DebianPackageRequest& request, std::string& error);

}  // namespace tideway::runtime
