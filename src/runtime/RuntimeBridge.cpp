#include "runtime/RuntimeBridge.hpp"

#include <filesystem>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/FileScope.hpp"
#include "platform/ui/Presenter.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;
using platform::foundation::FileAccess;
using platform::foundation::FileManager;
using platform::foundation::FileScope;
using platform::foundation::URL;

namespace {

constexpr const char* kFilePrefix = "_tideway_file_";

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A path a web URL may name: with a ".." segment, what exists below a missing folder would be judged by
// the text alone (a link there could lead out); a NUL would cut the path short where the system reads it.
bool isCleanPath(const std::string& path) {
  for (const unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The file `relative` names in `folder`, symbolic links resolved as far as it exists, as a URL beneath
// the folder, so that whoever opens it opens it beneath the folder (FileManager, openURL) and a link
// swapped in after this check cannot lead out. Nothing when the kernel finds that a link or ".." leads
// out of the folder.
std::optional<URL> fileBeneath(const std::string& folder, const std::string& relative) {
  if (folder.empty() || (!relative.empty() && relative.front() == '/')) return std::nullopt;
  if (!FileManager::defaultManager().isBeneathBase(URL::fileURLWithPath(relative, false, URL::fileURLWithPath(folder, true)))) {
    return std::nullopt;
  }
  std::error_code error;
  const fs::path root = fs::weakly_canonical(folder, error);
  if (error) return std::nullopt;
  const fs::path resolved = fs::weakly_canonical(root / relative, error);
  if (error) return std::nullopt;
  const fs::path below = resolved.lexically_relative(root);
  if (below.empty() || *below.begin() == "..") return std::nullopt;
  return URL::fileURLWithPath(below == "." ? "" : below.string(), false, URL::fileURLWithPath(root.string(), true));
}

// The file an absolute path names, when the application's file scope lets it be read.
std::optional<URL> fileInScope(const std::string& path) {
  const auto location = FileScope::current().locate(path, FileAccess::read);
  if (!location) return std::nullopt;
  return fileBeneath(location->folder.path, location->relativePath);
}

}  // namespace

RuntimeBridge::RuntimeBridge(host::HostConfiguration config, std::weak_ptr<platform::ui::ViewController> viewController,
                             std::string webFolder)
    : config_(std::move(config)), webFolder_(std::move(webFolder)), viewController_(std::move(viewController)) {
  if (webFolder_.empty() && !config_.resourcesPath.empty()) webFolder_ = (fs::path(config_.resourcesPath) / "www").string();
}

std::shared_ptr<platform::ui::ViewController> RuntimeBridge::viewController() const {
  // A view controller whose presentations reach nobody is no presenting view controller.
  if (!platform::ui::currentPresenter()) return nullptr;
  return viewController_.lock();
}

std::optional<URL> RuntimeBridge::localURL(const URL& webURL) const {
  const std::string& text = webURL.absoluteString();
  // The page's own URLs: the window's scheme, or the origin `serve` answers on.
  std::string prefix = std::string(kAppOrigin) + "/";
  if (!config_.webOrigin.empty() && text.rfind(config_.webOrigin + "/", 0) == 0) prefix = config_.webOrigin + "/";
  if (text.rfind(prefix, 0) == 0) {
    std::string rest = text.substr(prefix.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::string path = percentDecoded(rest);
    if (!isCleanPath(path)) return std::nullopt;
    if (path.rfind(std::string(kFilePrefix) + "/", 0) == 0) return fileInScope(path.substr(std::string(kFilePrefix).size()));
    return fileBeneath(webFolder_, path);
  }
  if (webURL.isFileURL() && text.rfind("file://", 0) == 0) {
    std::string rest = text.substr(std::string("file://").size());
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, std::string("localhost").size());
    const std::string path = percentDecoded(rest.substr(0, rest.find_first_of("?#")));
    if (!isCleanPath(path) || path.empty() || path.front() != '/') return std::nullopt;
    return fileInScope(path);
  }
  return std::nullopt;
}

}  // namespace tideway::runtime
