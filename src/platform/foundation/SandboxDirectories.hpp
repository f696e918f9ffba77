#pragma once

#include <string>

namespace tideway::platform::foundation {

// The application's container: the folder that holds its sandbox directories Documents/, Library/,
// Library/Caches/, Library/NoCloud/ and tmp/. The runtime sets it at start-up and creates the directories.
void setContainerPath(const std::string& path);
std::string containerPath();
// Creates the sandbox directories under the container (owner-only access); false on failure.
bool prepareContainer(const std::string& path, std::string* error = nullptr);

}  // namespace tideway::platform::foundation
