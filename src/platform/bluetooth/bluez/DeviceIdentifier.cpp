/*
 * Derives a repeatable UUID from an application id and two Bluetooth addresses by hashing them.
 * deviceIdentifier joins the parts into one name, and nameBasedUuid hashes that name behind a name
 * space and shapes the digest into a UUID. The name space, the order of the parts and the
 * separators all enter the hash, so changing one of them changes every identifier.
 */
#include "platform/bluetooth/bluez/DeviceIdentifier.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace tideway::platform::bluetooth::bluez {

namespace {

// The name space of Tideway's peripheral identifiers (a random UUID, fixed for good).
constexpr UUID::Bytes kNamespace = {0x6e, 0x24, 0xc1, 0xba, 0x80, 0x5f, 0x4a, 0xa8,
                                    0xa4, 0xea, 0xca, 0xeb, 0x94, 0x7a, 0xe8, 0x29};

std::string upper(std::string_view text) {
  std::string out(text);
  // Addresses that differ only in letter case give one identifier; the application id keeps its
  // case. The unsigned char parameter keeps negative values away from toupper.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

UUID deviceIdentifier(std::string_view applicationId, std::string_view adapterAddress, std::string_view deviceAddress) {
  // One line per part, so that no two different triples give the same name.
  const std::string name =
      std::string(applicationId) + "\n" + upper(adapterAddress) + "\n" + upper(deviceAddress);
  return nameBasedUuid(UUID::fromBytes(kNamespace), name);
}

UUID nameBasedUuid(const UUID& nameSpace, std::string_view name) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sha1(g_checksum_new(G_CHECKSUM_SHA1), &g_checksum_free);
  g_checksum_update(sha1.get(), nameSpace.bytes().data(), static_cast<gssize>(nameSpace.bytes().size()));
  g_checksum_update(sha1.get(), reinterpret_cast<const guchar*>(name.data()), static_cast<gssize>(name.size()));
  guint8 digest[20];
  gsize length = sizeof digest;
  g_checksum_get_digest(sha1.get(), digest, &length);
  UUID::Bytes bytes{};
  // SHA-1 gives 20 bytes; the first 16 are kept.
  std::copy_n(digest, bytes.size(), bytes.begin());
  // For example, 0xa7 becomes 0x57.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x50);  // version 5
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return UUID::fromBytes(bytes);
}

}  // namespace tideway::platform::bluetooth::bluez
