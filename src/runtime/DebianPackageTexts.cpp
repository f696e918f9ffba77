/*
 * Writes the descriptive texts of a Debian package and checks the two values its file name and
 * control data depend on. The functions only turn PackageFacts or strings into results and share
 * no state. Package and version go into the texts as they stand, so buildDebianPackage passes them
 * through isPackageName and isDebianVersion first.
 */
#include "runtime/DebianPackageTexts.hpp"

#include <glib.h>

#include <cctype>

namespace tideway::runtime {

namespace {

std::string inXml(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  // GLib returns a newly allocated string, so it is copied and then freed with g_free.
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// A control field's value on one line.
std::string oneLine(const std::string& text) {
  std::string out;
  // A line break inside a value would start a new field or end the paragraph. Each break character
  // becomes one space, so CR LF gives two.
  for (const char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return out;
}

}  // namespace

std::string packageNameFor(const std::string& appId) {
  std::string name;
  // Read as unsigned char, since tolower is undefined for negative values. "org.Example.My_App"
  // becomes "org.example.my-app".
  for (const unsigned char c : appId) {
    if (c == '_') name.push_back('-');
    else name.push_back(static_cast<char>(std::tolower(c)));
  }
  return name;
}

bool isPackageName(const std::string& name) {
  if (name.size() < 2 || !std::isalnum(static_cast<unsigned char>(name.front()))) return false;
  for (const unsigned char c : name) {
    // Also turns down an upper-case first letter, which the isalnum test above lets through.
    if (!(std::islower(c) || std::isdigit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

bool isDebianVersion(const std::string& version) {
  if (version.empty() || !std::isdigit(static_cast<unsigned char>(version.front()))) return false;
  for (const unsigned char c : version) {
    if (!std::isalnum(c) && c != '.' && c != '+' && c != '~' && c != '-') return false;
  }
  // After the last "-" dpkg expects a revision, so "1.0-2" passes and "1.0-" does not.
  return version.back() != '-';
}

std::string controlText(const PackageFacts& facts) {
  std::string text = "Package: " + facts.package + "\n";
  text += "Version: " + facts.version + "\n";
  text += "Architecture: " + facts.architecture + "\n";
  text += "Maintainer: " + oneLine(facts.maintainer) + "\n";
  text += "Installed-Size: " + std::to_string(facts.installedKiB) + "\n";
  // An empty value leaves the whole field out.
  if (!facts.depends.empty()) text += "Depends: " + facts.depends + "\n";
  text += "Section: misc\nPriority: optional\n";
  text += "Description: " + oneLine(facts.summary) + "\n";
  // The leading space makes these lines a continuation of Description, its long form.
  text += " " + oneLine(facts.name) + " is a desktop application built with Tideway, a runtime for hybrid\n"
          " applications; the package carries its own copy of the runtime.\n";
  return text;
}

std::string copyrightText(const PackageFacts& facts) {
  const std::string license = facts.license.empty() ? "unknown" : facts.license;
  // The first four characters of the YYYY-MM-DD date are the year.
  return "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
         "Upstream-Name: " + oneLine(facts.name) + "\n\n"
         "Files: *\n"
         "Copyright: " + facts.date.substr(0, 4) + " " + oneLine(facts.maintainer) + "\n"
         "License: " + license + "\n"
         " The license of " + oneLine(facts.name) + " is " + license + ", as its configuration says.\n";
}

std::string changelogText(const PackageFacts& facts) {
  // The format is strict: one space before "--" and two between the maintainer and the date.
  return facts.package + " (" + facts.version + ") unstable; urgency=medium\n\n"
         "  * Packaged by tideway bundle.\n\n"
         " -- " + oneLine(facts.maintainer) + "  " + facts.changelogDate + "\n";
}

std::string metainfoText(const PackageFacts& facts) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<component type=\"desktop-application\">\n";
  text += "  <id>" + inXml(facts.appId) + "</id>\n";
  text += "  <metadata_license>CC0-1.0</metadata_license>\n";
  if (!facts.license.empty()) text += "  <project_license>" + inXml(facts.license) + "</project_license>\n";
  text += "  <name>" + inXml(facts.name) + "</name>\n";
  text += "  <summary>" + inXml(facts.summary) + "</summary>\n";
  // Adds the full stop that summaryOf took off.
  text += "  <description>\n    <p>" + inXml(facts.summary) + ".</p>\n  </description>\n";
  // Has to match the file name addDesktopFiles gives the entry, or software centres cannot link
  // the two.
  text += "  <launchable type=\"desktop-id\">" + inXml(facts.appId) + ".desktop</launchable>\n";
  text += "  <content_rating type=\"oars-1.1\"/>\n";
  text += "  <releases>\n    <release version=\"" + inXml(facts.version) + "\" date=\"" + facts.date + "\"/>\n  </releases>\n";
  text += "</component>\n";
  return text;
}

}  // namespace tideway::runtime
