#pragma once

#include <cstdint>

#include "platform/foundation/Value.hpp"

namespace tideway::filesystem::filelib {

enum class KELFILEItemType { directory, file };

// The attributes of one file-system item. Timestamps are milliseconds since 1970, not rounded; 0 when
// the platform gives no such date.
struct KELFILEItemAttributeModel {
  double creationDateTimestamp = 0;
  double modificationDateTimestamp = 0;
  std::uint64_t size = 0;
  KELFILEItemType type = KELFILEItemType::file;

  // From the platform's attribute dictionary of the item.
  static KELFILEItemAttributeModel create(const platform::foundation::Dictionary& attributes);
};

}  // namespace tideway::filesystem::filelib
