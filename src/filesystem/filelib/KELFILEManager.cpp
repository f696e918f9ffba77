/*
 * Carries out the file service's work on files and directories through a platform file manager,
 * and resolves caller paths to URLs. Path resolution picks a base folder, normalises the URL and
 * then checks that the result lies beneath that base. The operations take URLs and do not repeat
 * that check. They share a pattern: begin security-scoped access, check what exists so that the
 * library's own error can be given, then call the platform.
 */
#include "filesystem/filelib/KELFILEManager.hpp"

#include "filesystem/filelib/KELFILEChunkPublisher.hpp"
#include "filesystem/filelib/KELFILEError.hpp"
#include "platform/foundation/FileHandle.hpp"
#include "platform/foundation/FileScope.hpp"
#include "platform/foundation/PercentEncoding.hpp"
#include "platform/foundation/URLResources.hpp"

namespace tideway::filesystem::filelib {

namespace foundation = platform::foundation;
using foundation::URL;

namespace {

// Security-scoped access to one URL for the length of a scope, ended only if it was begun.
class ScopedAccess {
 public:
  explicit ScopedAccess(const URL& url) : url_(url), began_(foundation::startAccessingSecurityScopedResource(url)) {}
  ~ScopedAccess() {
    if (began_) foundation::stopAccessingSecurityScopedResource(url_);
  }
  ScopedAccess(const ScopedAccess&) = delete;
  ScopedAccess& operator=(const ScopedAccess&) = delete;

 private:
  URL url_;
  // A stop must pair with a successful start, so the result of the start is remembered here.
  bool began_;
};

}  // namespace

std::string urlPath(const URL& url) { return url.path(); }

std::string collapseSlashRuns(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && text[end] == '/') ++end;
    const bool afterColon = i > 0 && text[i - 1] == ':';
    if (end - i >= 2 && !afterColon) {
      result += '/';
      i = end;
    } else {
      result += text[i];
      ++i;
    }
  }
  return result;
}

bool KELFILEManager::exists(const URL& url) const { return fileManager_->fileExists(url); }

// MARK: Path resolution

URL KELFILEManager::getFileURL(const std::string& atPath, const KELFILESearchPath& withSearchPath,
                               foundation::FileAccess forAccess) const {
  if (foundation::holdsControlCharacter(atPath)) throw KELFILEFileManagerError::cantCreateURL(atPath);
  if (withSearchPath.isRaw()) return resolveRawURL(atPath, forAccess);
  return resolveDirectoryURL(atPath, withSearchPath.directoryType());
}

URL KELFILEManager::resolveRawURL(const std::string& path, foundation::FileAccess access) const {
  if (path.empty()) throw KELFILEFileManagerError::cantCreateURL(path);
  const auto parsed = URL::fromString(path);
  // Text with a scheme is taken as a URL; text without one, such as "/a/b.txt", is taken as a file
  // path.
  const URL url = parsed && !parsed->scheme().empty() ? *parsed : URL::fileURLWithPath(path);
  if (!url.isFileURL()) throw KELFILEFileManagerError::pathOutsideScope(path);
  const std::string filePath = urlPath(url);
  // The path read from the URL can differ from the text that came in, so the check made on the
  // text does not cover it.
  if (foundation::holdsControlCharacter(filePath)) throw KELFILEFileManagerError::cantCreateURL(path);
  const auto location = foundation::FileScope::current().locate(filePath, access);
  if (!location) throw KELFILEFileManagerError::pathOutsideScope(path);
  // The candidate is rebuilt relative to the folder that the file scope matched, so the
  // containment check below measures against that same folder.
  const URL folder = URL::fileURLWithPath(location->folder.path, true);
  const URL candidate =
      fixPathComponentsIfNeeded(URL::fileURLWithPath(location->relativePath, url.hasDirectoryPath(), folder));
  // Runs last, on the exact URL that is returned, because fixing may have rewritten it.
  assertContained(candidate, folder);
  return candidate;
}

URL KELFILEManager::resolveDirectoryURL(const std::string& path, KELFILEDirectoryType directory) const {
  const auto directoryURL = fetchURL(directory);
  if (!directoryURL) throw KELFILEFileManagerError::directoryNotFound(path);
  const URL candidate = fixPathComponentsIfNeeded(URL::fileURLWithPath(path, false, *directoryURL));
  assertContained(candidate, *directoryURL);
  return candidate;
}

std::optional<URL> KELFILEManager::fetchURL(KELFILEDirectoryType directory) const {
  auto first = [this](foundation::SearchPathDirectory which) -> std::optional<URL> {
    const auto urls = fileManager_->urls(which, foundation::SearchPathDomainMask::userDomainMask);
    // An empty list becomes nullopt, which resolveDirectoryURL reports as directoryNotFound;
    // front() on it would be undefined.
    if (urls.empty()) return std::nullopt;
    return urls.front();
  };
  switch (directory) {
    case KELFILEDirectoryType::cache:
      return first(foundation::SearchPathDirectory::cachesDirectory);
    case KELFILEDirectoryType::document:
      return first(foundation::SearchPathDirectory::documentDirectory);
    case KELFILEDirectoryType::library:
      return first(foundation::SearchPathDirectory::libraryDirectory);
    case KELFILEDirectoryType::notSyncedLibrary:
      return fetchNotSyncedLibrary();
    case KELFILEDirectoryType::temporary:
      return fileManager_->temporaryDirectory();
  }
  return std::nullopt;
}

std::optional<URL> KELFILEManager::fetchNotSyncedLibrary() const {
  const auto libraries = fileManager_->urls(foundation::SearchPathDirectory::libraryDirectory);
  if (libraries.empty()) return std::nullopt;
  const URL url = URL::fileURLWithPath("NoCloud", true, libraries.front());
  try {
    // Only takes effect once the folder exists; it is never created here.
    foundation::setExcludedFromBackup(url, true);
  } catch (const std::exception&) {
  }
  // Returned whether or not the exclusion could be set; a failure there does not stop path
  // resolution.
  return url;
}

URL KELFILEManager::fixPathComponentsIfNeeded(const URL& url) const {
  bool isDirectory = false;
  const bool itemExists = fileManager_->fileExists(url, isDirectory);
  URL withSlash = url;
  const std::string& original = url.absoluteString();
  // A slash is added to an existing directory, and to a missing item whose name has no extension:
  // "docs/new" becomes "docs/new/", while "docs/new.txt" stays as it is.
  if (original.back() != '/' && ((itemExists && isDirectory) || (!itemExists && url.pathExtension().empty()))) {
    withSlash = url.appendingPathComponent("");
  }
  std::string text = collapseSlashRuns(withSlash.absoluteString());
  // Collapsing turns a file URL's ":///" into "://"; put the third slash back.
  if (withSlash.absoluteString().find(":///") != std::string::npos) {
    std::string restored;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 3, "://") == 0) {
        restored += ":///";
        i += 2;
      } else {
        restored += text[i];
      }
    }
    text = std::move(restored);
  }
  auto fixed = URL::fromString(text);
  // Building the URL from its absolute text drops the base, so the URL is made relative to it
  // again. If either step gives nothing, the form with its slash runs still in place is returned.
  if (fixed && url.baseURL()) fixed = fixed->relativeTo(*url.baseURL());
  return fixed.value_or(withSlash);
}

// Asked of the kernel as far as the items exist: a link that leads out counts, even a dangling one.
void KELFILEManager::assertContained(const URL& url, const URL& within) const {
  // A URL with no form relative to the base counts as outside. The error names both paths with
  // links resolved, so it shows where a link led.
  const auto beneath = url.relativeTo(within);
  if (beneath && fileManager_->isBeneathBase(*beneath)) return;
  throw KELFILEFileManagerError::pathEscapesDirectory(urlPath(url.resolvingSymlinksInPath()),
                                                      urlPath(within.resolvingSymlinksInPath()));
}

// MARK: Directories

void KELFILEManager::createDirectory(const URL& atURL, bool includeIntermediateDirectories) const {
  ScopedAccess access(atURL);
  const bool parentExists = exists(atURL.deletingLastPathComponent());
  if (!parentExists && !includeIntermediateDirectories) throw KELFILEFileManagerError::missingParentFolder();
  // exists() does not tell files from directories, so a file at the target also gives
  // alreadyExists.
  if (exists(atURL)) throw KELFILEDirectoryManagerError::alreadyExists();
  fileManager_->createDirectory(atURL, includeIntermediateDirectories);
}

void KELFILEManager::removeDirectory(const URL& atURL, bool includeIntermediateDirectories) const {
  ScopedAccess access(atURL);
  if (!exists(atURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(atURL));
  if (!includeIntermediateDirectories) {
    ScopedAccess listingAccess(atURL);
    if (!fileManager_->contentsOfDirectory(atURL).empty()) throw KELFILEDirectoryManagerError::notEmpty();
  }
  // Removes the contents as well, which is why the non-recursive case must find the directory
  // empty first.
  fileManager_->removeItem(atURL);
}

std::vector<URL> KELFILEManager::listDirectory(const URL& atURL) const {
  ScopedAccess access(atURL);
  if (!exists(atURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(atURL));
  return fileManager_->contentsOfDirectory(atURL);
}

// MARK: Reading

KELFILEEncodingValueMapper KELFILEManager::readEntireFile(const URL& atURL, KELFILEEncoding withEncoding,
                                                          std::int64_t andOffset, std::int64_t andLength) const {
  // Begun before exists(), because even that look-up may need the access.
  ScopedAccess access(atURL);
  if (!exists(atURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(atURL));
  // One positive value is enough for a partial read: offset 0 with length 100 reads the first 100
  // bytes, while offset 0 with length -1 goes on to the whole-file calls.
  if (andOffset > 0 || andLength > 0) return readPartialFile(atURL, withEncoding, andOffset, andLength);
  if (withEncoding.isByteBuffer()) return KELFILEEncodingValueMapper::byteBuffer(fileManager_->contentsOf(atURL));
  const auto encoding = withEncoding.stringEncoding();
  return KELFILEEncodingValueMapper::string(encoding, fileManager_->stringContentsOf(atURL, platformEncoding(encoding)));
}

std::unique_ptr<foundation::FileHandle> KELFILEManager::openForReading(const URL& atURL, std::int64_t andOffset) const {
  ScopedAccess access(atURL);
  if (!exists(atURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(atURL));
  auto handle = foundation::FileHandle::forReadingFrom(atURL);
  if (andOffset > 0) handle->seek(static_cast<std::uint64_t>(andOffset));
  return handle;
}

KELFILEEncodingValueMapper KELFILEManager::readPartialFile(const URL& url, KELFILEEncoding encoding,
                                                           std::int64_t offset, std::int64_t length) const {
  auto handle = foundation::FileHandle::forReadingFrom(url);
  // Closes the handle on the way out, also after a failed seek, read or decode. An exception
  // leaving a destructor would end the program, so one from close() is swallowed.
  struct CloseQuietly {
    foundation::FileHandle& handle;
    ~CloseQuietly() {
      try {
        handle.close();
      } catch (const std::exception&) {
      }
    }
  } closer{*handle};
  if (offset > 0) handle->seek(static_cast<std::uint64_t>(offset));
  const auto bytes = length < 1 ? handle->readToEnd() : handle->read(static_cast<std::uint64_t>(length));
  // No bytes, as when the offset is at the end of the file, becomes empty data rather than an
  // error.
  foundation::Data data = bytes.value_or(foundation::Data{});
  if (encoding.isByteBuffer()) return KELFILEEncodingValueMapper::byteBuffer(std::move(data));
  const auto stringEncoding = encoding.stringEncoding();
  auto text = foundation::decodeString(data, platformEncoding(stringEncoding));
  if (!text) throw KELFILEFileManagerError::cantDecodeData(stringEncoding);
  return KELFILEEncodingValueMapper::string(stringEncoding, std::move(*text));
}

std::shared_ptr<KELFILEChunkPublisher> KELFILEManager::readFileInChunks(const URL& atURL, KELFILEEncoding withEncoding,
                                                                        std::int64_t andChunkSize,
                                                                        std::int64_t andOffset,
                                                                        std::int64_t andLength) const {
  ScopedAccess access(atURL);
  if (!exists(atURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(atURL));
  // Only existence is checked now; the file is opened when something subscribes, so a file removed
  // in between shows up as the subscriber's failure.
  return std::make_shared<KELFILEChunkPublisher>(atURL, andChunkSize, withEncoding, andOffset, andLength);
}

// MARK: Writing

void KELFILEManager::saveFile(const URL& atURL, const KELFILEEncodingValueMapper& withEncodingAndData,
                              bool includeIntermediateDirectories) const {
  ScopedAccess access(atURL);
  const URL parent = atURL.deletingLastPathComponent();
  if (!exists(parent)) {
    if (!includeIntermediateDirectories) throw KELFILEFileManagerError::missingParentFolder();
    createDirectory(parent, true);
  }
  if (withEncodingAndData.isByteBuffer()) {
    fileManager_->write(withEncodingAndData.bytes(), atURL);
  } else {
    fileManager_->write(withEncodingAndData.text(), atURL, platformEncoding(withEncodingAndData.encoding()), false);
  }
}

void KELFILEManager::appendData(const KELFILEEncodingValueMapper& data, const URL& atURL,
                                bool includeIntermediateDirectories) const {
  ScopedAccess access(atURL);
  if (!exists(atURL)) {
    saveFile(atURL, data, includeIntermediateDirectories);
    return;
  }
  foundation::Data bytes;
  if (data.isByteBuffer()) {
    bytes.assign(data.bytes().begin(), data.bytes().end());
  } else {
    // Encoded before the file is opened, so text that does not fit the encoding leaves the file
    // untouched.
    auto encoded = foundation::encodeString(data.text(), platformEncoding(data.encoding()));
    if (!encoded) throw KELFILEFileManagerError::cantDecodeData(data.encoding());
    bytes = std::move(*encoded);
  }
  auto handle = foundation::FileHandle::forWritingTo(atURL);
  // The end position doubles as the old size: 0 means an existing but empty file, where the
  // byte-order mark must stay.
  const std::uint64_t end = handle->seekToEnd();
  // A UTF-16 file begins with its byte-order mark; a second one would land inside the text.
  if (!data.isByteBuffer() && data.encoding() == KELFILEStringEncoding::utf16 && end > 0) {
    bytes.erase(bytes.begin(), bytes.begin() + 2);
  }
  handle->write(bytes);
  // Closed here explicitly, so that a failing close reaches the caller.
  handle->close();
}

void KELFILEManager::deleteFile(const URL& atURL) const {
  ScopedAccess access(atURL);
  if (!exists(atURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(atURL));
  fileManager_->removeItem(atURL);
}

// MARK: Items

KELFILEItemAttributeModel KELFILEManager::getItemAttributes(const URL& atURL) const {
  ScopedAccess access(atURL);
  if (!exists(atURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(atURL));
  return KELFILEItemAttributeModel::create(fileManager_->attributesOfItem(atURL));
}

// The same item under another spelling ("d/../a.txt", a link to its folder) is the same URL too: deleting
// the destination would delete the source.
bool KELFILEManager::shouldPerformDualPathOperation(const URL& fromURL, const URL& toURL) const {
  // False tells the caller to stop without an error, as there is nothing to move or copy.
  if (fromURL == toURL || fileManager_->isSameItem(fromURL, toURL)) return false;
  ScopedAccess access(toURL);
  bool isDirectory = false;
  // An existing file is removed to make room; a directory is left alone, so the platform call
  // decides what happens.
  if (fileManager_->fileExists(toURL, isDirectory) && !isDirectory) deleteFile(toURL);
  return true;
}

void KELFILEManager::renameItem(const URL& fromURL, const URL& toURL) const {
  ScopedAccess access(fromURL);
  // The source is checked before the destination is deleted, so a wrong source path costs no data.
  if (!exists(fromURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(fromURL));
  if (!shouldPerformDualPathOperation(fromURL, toURL)) return;
  fileManager_->moveItem(fromURL, toURL);
}

void KELFILEManager::copyItem(const URL& fromURL, const URL& toURL) const {
  ScopedAccess access(fromURL);
  if (!exists(fromURL)) throw KELFILEFileManagerError::fileNotFound(urlPath(fromURL));
  if (!shouldPerformDualPathOperation(fromURL, toURL)) return;
  fileManager_->copyItem(fromURL, toURL);
}

}  // namespace tideway::filesystem::filelib
