#pragma once

#include <string>
#include <vector>

namespace tideway::runtime {

// The texts of an application's Debian package that say what it is: the control file, the copyright
// file, the changelog and the AppStream metainfo. Built from what the configuration says.
struct PackageFacts {
  std::string package;      // the Debian package name
  std::string version;
  std::string architecture;
  std::string appId;
  std::string name;         // what the person sees
  std::string summary;      // one line
  std::string maintainer;   // "Name <address>"
  std::string license;      // an SPDX expression; empty: unknown
  std::string depends;      // dpkg-shlibdeps' list
  std::string date;         // the package's day, YYYY-MM-DD
  std::string changelogDate;  // the same, as RFC 5322 date-time
  std::size_t installedKiB = 0;
};

std::string controlText(const PackageFacts& facts);
std::string copyrightText(const PackageFacts& facts);
std::string changelogText(const PackageFacts& facts);
std::string metainfoText(const PackageFacts& facts);

// A Debian package name from an appId: lower case, "_" becomes "-"; nothing legal is lost.
std::string packageNameFor(const std::string& appId);
// Whether `name` can be a Debian package's: two or more of a-z, 0-9, "+", "-", ".", from a letter or digit.
bool isPackageName(const std::string& name);
// Whether `version` can be a Debian version (starts with a digit; digits, letters, ".", "+", "~", "-").
bool isDebianVersion(const std::string& version);

}  // namespace tideway::runtime
