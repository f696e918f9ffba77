#pragma once

#include "platform/foundation/URL.hpp"

namespace tideway::platform::foundation {

// Marks a file URL's item as one that backups leave out (an extended attribute on Linux). Throws an
// Error when the item is missing or the file system keeps no such marks. A URL relative to a base
// directory is reached beneath it only.
void setExcludedFromBackup(const URL& url, bool excluded);
bool isExcludedFromBackup(const URL& url);

// Access to items outside the sandbox that the user granted. Linux grants nothing of the kind: no access
// is ever begun, so start reports false and stop has nothing to end.
bool startAccessingSecurityScopedResource(const URL& url);
void stopAccessingSecurityScopedResource(const URL& url);

}  // namespace tideway::platform::foundation
