#pragma once

namespace tideway::filesystem::filelib {

// The well-known directories of the application's sandbox.
enum class KELFILEDirectoryType { cache, document, library, notSyncedLibrary, temporary };

// Where a path is looked up: relative to a well-known directory, or raw (an absolute path or URL text).
class KELFILESearchPath {
 public:
  static KELFILESearchPath raw() { return KELFILESearchPath(true, KELFILEDirectoryType::document); }
  static KELFILESearchPath directory(KELFILEDirectoryType type) { return KELFILESearchPath(false, type); }

  bool isRaw() const { return isRaw_; }
  KELFILEDirectoryType directoryType() const { return type_; }  // for directory only
  friend bool operator==(const KELFILESearchPath&, const KELFILESearchPath&) = default;

 private:
  KELFILESearchPath(bool isRaw, KELFILEDirectoryType type) : isRaw_(isRaw), type_(type) {}
  bool isRaw_;
  KELFILEDirectoryType type_;
};

}  // namespace tideway::filesystem::filelib
