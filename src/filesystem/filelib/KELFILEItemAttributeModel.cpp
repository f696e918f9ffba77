/*
 * Builds an item's attribute model from the platform's dictionary, tolerating entries that are
 * absent or of another type: those leave a default in place instead of raising an error.
 */
#include "filesystem/filelib/KELFILEItemAttributeModel.hpp"

#include "platform/foundation/FileManager.hpp"

namespace tideway::filesystem::filelib {

namespace foundation = platform::foundation;

namespace {

double timestampOf(const foundation::Dictionary& attributes, const char* key) {
  const auto found = attributes.find(key);
  if (found == attributes.end() || !found->second.date()) return 0;
  // Seconds become milliseconds with the fraction kept: 1.2345 s gives 1234.5.
  return found->second.date()->timeIntervalSince1970() * 1000;
}

}  // namespace

KELFILEItemAttributeModel KELFILEItemAttributeModel::create(const foundation::Dictionary& attributes) {
  KELFILEItemAttributeModel model;
  model.creationDateTimestamp = timestampOf(attributes, foundation::kFileCreationDate);
  model.modificationDateTimestamp = timestampOf(attributes, foundation::kFileModificationDate);
  const auto size = attributes.find(foundation::kFileSize);
  // A negative value would wrap to a huge number in the unsigned field, so it leaves 0.
  if (size != attributes.end() && size->second.integer() && *size->second.integer() >= 0) {
    model.size = static_cast<std::uint64_t>(*size->second.integer());
  }
  const auto type = attributes.find(foundation::kFileType);
  const bool isDirectory =
      type != attributes.end() && type->second.string() && *type->second.string() == foundation::kFileTypeDirectory;
  // Anything not marked as a directory counts as a file, even with no type entry.
  model.type = isDirectory ? KELFILEItemType::directory : KELFILEItemType::file;
  return model;
}

}  // namespace tideway::filesystem::filelib
