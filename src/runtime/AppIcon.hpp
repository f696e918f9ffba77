#pragma once

#include <optional>
#include <string>

namespace tideway::runtime {

// An application's icon as an icon theme holds it: an SVG goes under scalable/apps/, a PNG under
// <width>x<height>/apps/ (read from the file's header), named <appId>.svg or <appId>.png.
// Nothing, and why in `error`, for a file that is neither.
std::optional<std::string> iconThemePath(const std::string& iconFile, const std::string& appId, std::string& error);

}  // namespace tideway::runtime
