/*
 * Works out where an icon belongs in the hicolor theme from the file's content, whatever its
 * extension. The PNG header is tried first and gives the size; otherwise the same stream is
 * rewound and searched for an SVG tag. Only a relative path is computed, and nothing is copied.
 */
#include "runtime/AppIcon.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>

namespace tideway::runtime {

namespace {

// A PNG starts with its signature and the IHDR chunk: width and height, big-endian, at bytes 16 and 20.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(std::ifstream& in) {
  std::array<unsigned char, 24> header{};
  // A file under 24 bytes fails here and leaves the stream in a failed state.
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!std::equal(signature.begin(), signature.end(), header.begin())) return std::nullopt;
  if (std::string(header.begin() + 12, header.begin() + 16) != "IHDR") return std::nullopt;
  // Bytes 00 00 01 00 give 1 << 8 = 256. The cast comes before the shift because a high byte of
  // 0x80 or more would not fit a signed int.
  auto number = [&](std::size_t at) {
    return std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16 | std::uint32_t(header[at + 2]) << 8 |
           std::uint32_t(header[at + 3]);
  };
  return std::pair{number(16), number(20)};
}

bool looksLikeSvg(std::ifstream& in) {
  // The tag may follow an XML declaration or comments, but must lie within the first 1024 bytes.
  std::string start(1024, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(in.gcount()));
  return start.find("<svg") != std::string::npos;
}

}  // namespace

std::optional<std::string> iconThemePath(const std::string& iconFile, const std::string& appId, std::string& error) {
  std::ifstream in(iconFile, std::ios::binary);
  if (!in) {
    error = "cannot read the icon " + iconFile;
    return std::nullopt;
  }
  if (auto size = pngSize(in)) {
    // 256x256 passes and 256x128 does not; a zero height fails the comparison.
    if (size->first == 0 || size->first != size->second) {
      error = "the icon " + iconFile + " is not square (" + std::to_string(size->first) + "x" +
              std::to_string(size->second) + ")";
      return std::nullopt;
    }
    const std::string folder = std::to_string(size->first) + "x" + std::to_string(size->second);
    return "hicolor/" + folder + "/apps/" + appId + ".png";
  }
  // seekg does nothing on a failed stream, so the state is cleared first.
  in.clear();
  in.seekg(0);
  if (looksLikeSvg(in)) return "hicolor/scalable/apps/" + appId + ".svg";
  error = "the icon " + iconFile + " is neither a PNG nor an SVG file";
  return std::nullopt;
}

}  // namespace tideway::runtime
