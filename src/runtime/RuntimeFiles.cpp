/*
 * Finds the runtime's files by trying fixed relative places around the running program's own
 * folder and taking the first that fits. Programs must be executable regular files, while shared
 * files need only exist. The web client and schema lookups both build on shareFolder, so they come
 * from the same share folder.
 */
#include "runtime/RuntimeFiles.hpp"

#include <unistd.h>

#include <vector>

namespace tideway::runtime {

namespace fs = std::filesystem;

namespace {

// The regular file test is needed because a directory can pass X_OK too, where it means permission
// to search.
bool isProgram(const fs::path& path) {
  std::error_code failure;
  return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path, failure);
}

// The folders a runtime file may be found from: this program's own (the build tree, or lib/tideway/
// for the window program and the agent), then its prefix when it runs from bin/ or lib/tideway/.
std::vector<fs::path> prefixes() {
  const fs::path folder = RuntimeFiles::thisProgram().parent_path();
  // From /opt/t/lib/tideway/ these are that folder, /opt/t/lib and /opt/t; from /opt/t/bin/ the
  // second one is the prefix.
  return {folder, folder / "..", folder / ".." / ".."};
}

// The order of the candidates is their priority. The result has its ".." steps resolved.
std::optional<fs::path> firstThatExists(const std::vector<fs::path>& candidates) {
  std::error_code failure;
  for (const auto& candidate : candidates) {
    if (fs::exists(candidate, failure)) return fs::weakly_canonical(candidate, failure);
  }
  return std::nullopt;
}

}  // namespace

fs::path RuntimeFiles::thisProgram() {
  std::error_code failure;
  return fs::read_symlink("/proc/self/exe", failure);
}

std::optional<fs::path> RuntimeFiles::program(std::string_view name) {
  const fs::path folder = thisProgram().parent_path();
  for (const fs::path& candidate : {folder / name, folder / ".." / "lib" / "tideway" / name}) {
    if (isProgram(candidate)) return fs::weakly_canonical(candidate);
  }
  return std::nullopt;
}

std::optional<fs::path> RuntimeFiles::frontDoor() {
  const fs::path folder = thisProgram().parent_path();
  for (const fs::path& candidate : {folder / "tideway", folder / ".." / ".." / "bin" / "tideway"}) {
    if (isProgram(candidate)) return fs::weakly_canonical(candidate);
  }
  return std::nullopt;
}

std::optional<fs::path> RuntimeFiles::shareFolder() {
  std::vector<fs::path> candidates;
  for (const auto& prefix : prefixes()) candidates.push_back(prefix / "share" / "tideway" / "web" / "tideway.js");
  auto client = firstThatExists(candidates);
  if (!client) return std::nullopt;
  // Two steps up from share/tideway/web/tideway.js, past the file and web/, give share/tideway.
  return client->parent_path().parent_path();
}

std::optional<fs::path> RuntimeFiles::webClientFolder() {
  auto share = shareFolder();
  if (!share) return std::nullopt;
  return *share / "web";
}

std::optional<fs::path> RuntimeFiles::configSchema() {
  auto share = shareFolder();
  if (!share) return std::nullopt;
  // Checked separately, because the share folder was recognised by the client script alone and may
  // lack the schema.
  return firstThatExists({*share / "tideway.schema.json"});
}

}  // namespace tideway::runtime
