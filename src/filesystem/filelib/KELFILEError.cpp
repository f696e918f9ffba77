/*
 * Builds the library's errors: each factory pairs a case with its English message and keeps any
 * values that message was made from. Callers read the kind and the values from the finished error
 * rather than parsing the text.
 */
#include "filesystem/filelib/KELFILEError.hpp"

namespace tideway::filesystem::filelib {

KELFILEDirectoryManagerError KELFILEDirectoryManagerError::notEmpty() {
  return KELFILEDirectoryManagerError(Case::notEmpty, "Directory is not empty.");
}

KELFILEDirectoryManagerError KELFILEDirectoryManagerError::alreadyExists() {
  return KELFILEDirectoryManagerError(Case::alreadyExists, "The directory you are trying to create already exists.");
}

// Values a case does not use keep the defaults from the declaration, which keeps them neutral in
// comparisons.
KELFILEFileManagerError::KELFILEFileManagerError(Case kind, std::string description, std::string path,
                                                 std::string directory, KELFILEStringEncoding encoding)
    : KELFILEError(std::move(description)),
      kind_(kind),
      path_(std::move(path)),
      directory_(std::move(directory)),
      encoding_(encoding) {}

KELFILEFileManagerError KELFILEFileManagerError::cantCreateURL(const std::string& forPath) {
  return KELFILEFileManagerError(Case::cantCreateURL, "Can't create URL for path '" + forPath + "'.", forPath);
}

// The stored text ends in " ." and the raw value follows it directly: "... encoding .utf8.".
KELFILEFileManagerError KELFILEFileManagerError::cantDecodeData(KELFILEStringEncoding usingEncoding) {
  // The two empty arguments stand for path and directory, so that the encoding reaches the fifth
  // parameter. KELFILEManager throws this both when read bytes do not decode and when appended
  // text does not encode.
  return KELFILEFileManagerError(Case::cantDecodeData, "Can't decode data using encoding ." + rawValue(usingEncoding) + ".",
                                 {}, {}, usingEncoding);
}

KELFILEFileManagerError KELFILEFileManagerError::directoryNotFound(const std::string& atPath) {
  return KELFILEFileManagerError(Case::directoryNotFound, "Can't find directory at path '" + atPath + "'.", atPath);
}

KELFILEFileManagerError KELFILEFileManagerError::fileNotFound(const std::string& atPath) {
  return KELFILEFileManagerError(Case::fileNotFound, "Can't find file at path '" + atPath + "'.", atPath);
}

KELFILEFileManagerError KELFILEFileManagerError::pathEscapesDirectory(const std::string& path,
                                                                      const std::string& directory) {
  return KELFILEFileManagerError(Case::pathEscapesDirectory,
                                 "Resolved path '" + path + "' is outside of directory '" + directory + "'.", path,
                                 directory);
}

// No path is recorded, so two of these errors compare equal whichever folder was missing.
KELFILEFileManagerError KELFILEFileManagerError::missingParentFolder() {
  return KELFILEFileManagerError(Case::missingParentFolder, "Parent folder doesn't exist.");
}

KELFILEFileManagerError KELFILEFileManagerError::pathOutsideScope(const std::string& path) {
  return KELFILEFileManagerError(Case::pathOutsideScope, "Path '" + path + "' is outside of the application's file scope.",
                                 path);
}

// The chunk reader uses this when a chunk's bytes cannot be decoded as text; the message for ascii
// ends in "encoding .ascii.".
KELFILEChunkPublisherError KELFILEChunkPublisherError::cantEncodeData(KELFILEStringEncoding usingEncoding) {
  return KELFILEChunkPublisherError(Case::cantEncodeData,
                                    "Can't encode data using encoding ." + rawValue(usingEncoding) + ".", usingEncoding);
}

KELFILEChunkPublisherError KELFILEChunkPublisherError::notAbleToReadFile() {
  // The encoding has no meaning here; the fixed utf8 makes two such errors compare equal.
  return KELFILEChunkPublisherError(Case::notAbleToReadFile, "Can't read file.", KELFILEStringEncoding::utf8);
}

}  // namespace tideway::filesystem::filelib
