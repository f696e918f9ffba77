#pragma once

#include <sys/stat.h>

#include <string>

namespace tideway::platform::foundation {

// Whole items (a file, a link, a folder with all it holds) removed and copied from open folders, by
// name, one level at a time: no link inside is followed, so nothing outside the item is touched. Each
// returns 0, or the errno of the first failure (what was done before it stays done).
int removeItemTree(int folder, const std::string& name);
int copyItemTree(int fromFolder, const std::string& fromName, int toFolder, const std::string& toName);
// The rest of the file open at `from`, written to the one open at `to`: 0, or the errno of the failure.
int copyBytes(int from, int to);

// Whether the folder open at `folder` is the one `item` describes or lies inside it, by the kernel's
// identities of the folders up to the root (so a link or ".." does not disguise it).
bool isFolderWithin(int folder, const struct stat& item);

}  // namespace tideway::platform::foundation
