/*
 * Defines the exceptions of the file service, one class per area over a common base that holds the
 * message. Constructors are private or protected, so errors are made through the static factories
 * and a kind cannot be paired with another kind's text. Code that handles them can catch the base
 * for the description, or one class to read its kind and values.
 */
#pragma once

#include <exception>
#include <string>

#include "filesystem/filelib/KELFILEEncoding.hpp"

namespace tideway::filesystem::filelib {

// What every error of the file-service library offers: a fixed English description, and equality
// within its own kind.
class KELFILEError : public std::exception {
 public:
  const std::string& errorDescription() const { return description_; }
  // The pointer is into description_, so it is valid only as long as this exception object.
  const char* what() const noexcept override { return description_.c_str(); }

 protected:
  // Protected, so a plain KELFILEError is not created on its own from outside.
  explicit KELFILEError(std::string description) : description_(std::move(description)) {}

 private:
  std::string description_;
};

// Raised by KELFILEManager when a directory to create is already there or one to remove without
// recursion still has contents.
class KELFILEDirectoryManagerError : public KELFILEError {
 public:
  enum class Case { notEmpty, alreadyExists };
  static KELFILEDirectoryManagerError notEmpty();
  static KELFILEDirectoryManagerError alreadyExists();

  Case kind() const { return kind_; }
  // The kind fixes the message, so comparing kinds is enough.
  friend bool operator==(const KELFILEDirectoryManagerError& a, const KELFILEDirectoryManagerError& b) {
    return a.kind_ == b.kind_;
  }

 private:
  KELFILEDirectoryManagerError(Case kind, std::string description) : KELFILEError(std::move(description)), kind_(kind) {}
  Case kind_;
};

class KELFILEFileManagerError : public KELFILEError {
 public:
  enum class Case {
    cantCreateURL,
    cantDecodeData,
    directoryNotFound,
    fileNotFound,
    pathEscapesDirectory,
    missingParentFolder,
    pathOutsideScope,
  };
  static KELFILEFileManagerError cantCreateURL(const std::string& forPath);
  static KELFILEFileManagerError cantDecodeData(KELFILEStringEncoding usingEncoding);
  static KELFILEFileManagerError directoryNotFound(const std::string& atPath);
  static KELFILEFileManagerError fileNotFound(const std::string& atPath);
  static KELFILEFileManagerError pathEscapesDirectory(const std::string& path, const std::string& directory);
  static KELFILEFileManagerError missingParentFolder();
  // A raw path or URL that no folder of the application's file scope holds (with the access asked).
  static KELFILEFileManagerError pathOutsideScope(const std::string& path);

  Case kind() const { return kind_; }
  const std::string& path() const { return path_; }            // all but cantDecodeData and missingParentFolder
  const std::string& directory() const { return directory_; }  // pathEscapesDirectory
  KELFILEStringEncoding encoding() const { return encoding_; }  // cantDecodeData
  // Fields a case does not use hold their defaults on both sides and so do not affect the result;
  // two fileNotFound errors are equal only when their paths are.
  friend bool operator==(const KELFILEFileManagerError& a, const KELFILEFileManagerError& b) {
    return a.kind_ == b.kind_ && a.path_ == b.path_ && a.directory_ == b.directory_ && a.encoding_ == b.encoding_;
  }

 private:
  KELFILEFileManagerError(Case kind, std::string description, std::string path = {}, std::string directory = {},
                          KELFILEStringEncoding encoding = KELFILEStringEncoding::utf8);
  Case kind_;
  std::string path_;
  std::string directory_;
  KELFILEStringEncoding encoding_;
};

// The chunk subscription does not throw these but passes them to its subscriber in a failure
// completion.
class KELFILEChunkPublisherError : public KELFILEError {
 public:
  enum class Case { cantEncodeData, notAbleToReadFile };
  static KELFILEChunkPublisherError cantEncodeData(KELFILEStringEncoding usingEncoding);
  static KELFILEChunkPublisherError notAbleToReadFile();

  Case kind() const { return kind_; }
  KELFILEStringEncoding encoding() const { return encoding_; }  // cantEncodeData
  // For notAbleToReadFile the encoding is constant, so only the kind decides.
  friend bool operator==(const KELFILEChunkPublisherError& a, const KELFILEChunkPublisherError& b) {
    return a.kind_ == b.kind_ && a.encoding_ == b.encoding_;
  }

 private:
  KELFILEChunkPublisherError(Case kind, std::string description, KELFILEStringEncoding encoding)
      : KELFILEError(std::move(description)), kind_(kind), encoding_(encoding) {}
  Case kind_;
  KELFILEStringEncoding encoding_;
};

}  // namespace tideway::filesystem::filelib
