/*
 * Builds a .deb by laying out the installed tree in a temporary folder and having dpkg-deb pack
 * it. buildDebianPackage checks the version and package name, then fills the Staging tree with the
 * runtime, the application, its rewritten configuration, the desktop files and the documents. The
 * order matters: dpkg-shlibdeps reads the programs addRuntime recorded, sums and size are taken
 * once the installed files are complete, and the control file needs both results. Helpers report
 * failure by a false or empty result with the reason in `error`, and Staging removes the folder
 * when the build returns.
 */
#include "runtime/DebianPackage.hpp"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "json/JsonText.hpp"
#include "runtime/AppIcon.hpp"
#include "runtime/DebianPackageTexts.hpp"
#include "runtime/DesktopEntryText.hpp"
#include "runtime/ExternalProgram.hpp"
#include "runtime/RuntimeFiles.hpp"

namespace tideway::runtime {

namespace fs = std::filesystem;

namespace {

// The package's folder tree while it is being built; removed at the end.
struct Staging {
  // Sits inside the temporary folder beside scratch, which is why the destructor removes its
  // parent.
  fs::path root;
  fs::path scratch;  // dpkg-shlibdeps' working folder
  fs::path lib;      // /usr/lib/<appId> inside root
  std::vector<fs::path> programs;  // the ELF files, for strip and dpkg-shlibdeps
  // Paths as they are once installed, starting with "/", not paths inside root.
  std::vector<std::string> conffiles;
  ~Staging() {
    // Takes the overload with an error code, since an exception leaving a destructor would end the
    // program. An empty root means that no temporary folder was made, and so there is nothing to
    // remove.
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root.parent_path(), ignored);
  }
};

bool writeFile(const fs::path& path, const std::string& text, std::string& error) {
  std::error_code failure;
  // The result is not looked at: without the folder the file cannot be opened, and the test after
  // the write reports that.
  fs::create_directories(path.parent_path(), failure);
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Flushing here brings out a late failure such as a full disk; the stream's destructor would
  // swallow it.
  if (!out.flush()) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool copyInto(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code failure;
  fs::create_directories(to.parent_path(), failure);
  // Skipped when the folder could not be made, so that `failure` still holds the first cause for
  // the message.
  if (!failure) fs::copy_file(from, to, fs::copy_options::overwrite_existing, failure);
  if (failure) error = "cannot copy " + from.string() + ": " + failure.message();
  return !failure;
}

// APP_DIR's files, without hidden ones (.git, editor files), node_modules, packages made before (a
// bundle made into APP_DIR) and links, which could lead out.
bool copyAppFolder(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code failure;
  for (auto it = fs::recursive_directory_iterator(from, failure); !failure && it != fs::recursive_directory_iterator();
       it.increment(failure)) {
    const fs::path relative = it->path().lexically_relative(from);
    if (it->path().filename().string().front() == '.' || it->path().filename() == "node_modules") {
      // `continue` alone would skip the folder's own entry and still walk its contents, so .git's
      // files would be packaged.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // The link test has to come before is_directory and is_regular_file, which look at a link's
    // target: a linked file would otherwise be copied as an ordinary one.
    if (it->is_symlink() || it->path().extension() == ".deb") continue;
    if (it->is_directory()) {
      // Folders are made as they are met, so empty ones reach the package too.
      fs::create_directories(to / relative, failure);
    } else if (it->is_regular_file() && !copyInto(it->path(), to / relative, error)) {
      return false;
    }
  }
  if (failure) error = "cannot read " + from.string() + ": " + failure.message();
  return !failure;
}

// Formats the time in UTC, which is what makes the fixed "+0000" in the changelog's date right.
std::string today(const char* format) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// "Name developers <noreply@example.org>" for org.example.name, when the configuration names nobody.
std::string defaultMaintainer(const RuntimeConfig& config) {
  const std::string& id = config.appId;
  const auto first = id.find('.');
  const auto second = first == std::string::npos ? std::string::npos : id.find('.', first + 1);
  // For org.example.name the dots are at 3 and 11, so substr(4, 7) gives "example", and "org" is
  // put after it: example.org. An appId with fewer than two dots gets the reserved example.org.
  const std::string domain = second == std::string::npos ? "example.org"
                                                         : id.substr(first + 1, second - first - 1) + "." + id.substr(0, first);
  return applicationDisplayName(config) + " developers <noreply@" + domain + ">";
}

std::string summaryOf(const RuntimeConfig& config) {
  // Final full stops are taken off because metainfoText sets its own after the summary.
  std::string summary = config.description.empty() ? applicationDisplayName(config) + ", a Tideway application" : config.description;
  while (!summary.empty() && summary.back() == '.') summary.pop_back();
  return summary;
}

// A folder granted by a relative path is one beside the application on this machine; installed, the
// same path names a folder of the package.
void warnOfRelativeGrants(const json::JsonObject& document, const std::string& appId) {
  const auto filesystem = document.getObject("filesystem");
  const auto scope = filesystem ? filesystem->getArray("scope") : std::nullopt;
  // A missing filesystem object or scope array counts as an empty list.
  for (const auto& grant : scope.value_or(json::JsonArray{})) {
    const auto* entry = grant.asObject();
    const auto path = entry ? entry->getString("path") : std::nullopt;
    // Absolute paths and those starting with "~" or "$" do not depend on where the configuration
    // lies, so they need no warning.
    if (!path || path->empty() || path->front() == '/' || path->front() == '~' || path->front() == '$') continue;
    std::cerr << "tideway: warning: filesystem.scope grants \"" << *path << "\", relative to the configuration; installed, that is /usr/lib/"
              << appId << "/app/" << *path << "\n";
  }
}

// The packaged tideway.json: the application's own, with each path it names made relative to
// app/ — inside APP_DIR as it was, else a copy under data/ — and no container (the person's default).
std::optional<std::string> packagedConfig(const DebianPackageRequest& request, Staging& staging, std::string& error) {
  // Stays an empty object when there is no configuration file or its text is not a JSON object.
  json::JsonObject document;
  if (request.configFile) {
    std::ifstream in(*request.configFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parseJson(text.str());
    if (parsed && parsed->asObject()) document = *parsed->asObject();
  }
  document.erase("$schema");
  document.erase("container");
  const fs::path app(request.appDirectory);
  auto place = [&](const std::string& path) -> std::optional<std::string> {
    const fs::path file = fs::weakly_canonical(request.config.resolvePath(path));
    const fs::path inside = file.lexically_relative(app);
    // With app at /srv/app, /srv/app/img/a.png becomes "img/a.png" and needs no copy, as
    // copyAppFolder has it already. /srv/art/a.png becomes "../art/a.png"; the leading ".." marks
    // it as outside, and it is copied to data/.
    if (!inside.empty() && *inside.begin() != "..") return inside.string();
    const fs::path copy = staging.lib / "data" / file.filename();
    if (fs::is_directory(file)) {
      if (!copyAppFolder(file, copy, error)) return std::nullopt;
    } else if (!copyInto(file, copy, error)) {
      return std::nullopt;
    }
    // Relative to app/, where the packaged tideway.json lies: app/../data is the data folder
    // beside it.
    return ("../data" / file.filename()).string();
  };
  for (const char* key : {"resources", "icon"}) {
    if (auto path = document.getString(key)) {
      auto placed = place(*path);
      if (!placed) return std::nullopt;
      document.set(key, *placed);
    }
  }
  if (auto bluetooth = document.getObject("bluetooth")) {
    if (auto world = bluetooth->getString("world")) {
      auto placed = place(*world);
      if (!placed) return std::nullopt;
      bluetooth->set("world", *placed);
      // The world path lies one level down, so the changed object is set back under its key.
      document.set("bluetooth", std::move(*bluetooth));
    }
  }
  warnOfRelativeGrants(document, request.config.appId);
  return json::toJsonText(document) + "\n";
}

bool addRuntime(Staging& staging, std::string& error) {
  const auto frontDoor = RuntimeFiles::frontDoor();
  const auto window = RuntimeFiles::program(RuntimeFiles::kWindowProgramName);
  // The front door and the window are required; the agent further down is optional. When both are
  // missing, the message names the front door.
  if (!frontDoor || !window) {
    error = "this runtime has no " + std::string(frontDoor ? RuntimeFiles::kWindowProgramName : "tideway") +
            " beside it, and the package needs its window";
    return false;
  }
  // The front door is always installed as bin/tideway, the name the desktop entries start,
  // whatever its file is called here. The other programs keep their names.
  std::vector<std::pair<fs::path, fs::path>> programs{{*frontDoor, staging.lib / "bin" / "tideway"},
                                                      {*window, staging.lib / "lib" / "tideway" / window->filename()}};
  if (auto agent = RuntimeFiles::program(RuntimeFiles::kAgentProgramName)) {
    programs.emplace_back(*agent, staging.lib / "lib" / "tideway" / agent->filename());
  }
  for (const auto& [from, to] : programs) {
    if (!copyInto(from, to, error)) return false;
    // Strips the staged copy, so the runtime that is running keeps its symbols.
    if (!runStep({"strip", "--strip-unneeded", "--remove-section=.comment", "--remove-section=.note", to.string()},
                 "binutils", error)) {
      return false;
    }
    // shlibsDepends reads this list for the dependencies, and addDesktopFiles to see whether an
    // agent was packaged.
    staging.programs.push_back(to);
  }
  return true;
}

bool addDesktopFiles(const DebianPackageRequest& request, Staging& staging, std::string& error) {
  const RuntimeConfig& config = request.config;
  // Desktop entries are read on the machine the package is installed on, so they name installed
  // paths and never the staging folder.
  const std::string installed = "/usr/lib/" + config.appId;
  DesktopEntry entry{config.appId, applicationDisplayName(config), installed + "/bin/tideway", installed + "/app", request.schemes};
  entry.comment = summaryOf(config);
  entry.categories = config.categories;
  entry.iconFile = config.iconPath;
  const auto text = desktopEntryText(entry, error);
  if (!text || !writeFile(staging.root / "usr/share/applications" / (config.appId + ".desktop"), *text, error)) return false;
  if (!config.iconPath.empty()) {
    const auto themePath = iconThemePath(config.iconPath, config.appId, error);
    if (!themePath || !copyInto(config.iconPath, staging.root / "usr/share/icons" / *themePath, error)) return false;
  }
  // The autostart entry is written only if addRuntime packaged an agent, so addRuntime has to run
  // before this.
  if (std::find_if(staging.programs.begin(), staging.programs.end(),
                   [](const fs::path& p) { return p.filename() == RuntimeFiles::kAgentProgramName; }) != staging.programs.end()) {
    const std::string name = config.appId + ".agent.desktop";
    const std::string agent = "[Desktop Entry]\nType=Application\nName=" + applicationDisplayName(config) +
                              " notifications\nExec=" + *execLine(installed + "/bin/tideway", {"agent", "--config", installed + "/app/tideway.json"}, error) +
                              "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    if (!writeFile(staging.root / "etc/xdg/autostart" / name, agent, error)) return false;
    // Listed as a conffile, the entry keeps an administrator's changes when the package is
    // upgraded.
    staging.conffiles.push_back("/etc/xdg/autostart/" + name);
  }
  return true;
}

std::optional<std::string> shlibsDepends(Staging& staging, const std::string& package, std::string& error) {
  // dpkg-shlibdeps wants a debian/control in its working folder, so it gets a minimal one. It lies
  // in scratch, outside root, and does not end up in the package.
  if (!writeFile(staging.scratch / "debian" / "control", "Source: " + package + "\n\nPackage: " + package + "\nArchitecture: any\n", error)) {
    return std::nullopt;
  }
  // -O prints the result instead of writing it to debian/substvars; each -e names one program to
  // examine.
  std::vector<std::string> arguments{"dpkg-shlibdeps", "-O"};
  for (const auto& program : staging.programs) arguments.push_back("-e" + program.string());
  auto output = runStep(arguments, "dpkg-dev", error, staging.scratch.string());
  if (!output) return std::nullopt;
  const std::string field = "shlibs:Depends=";
  const auto at = output->find(field);
  // No such line means no library dependencies. That is an empty string, for which controlText
  // leaves the field out; nullopt is kept for failure.
  if (at == std::string::npos) return std::string();
  // "shlibs:Depends=libc6, libglib2.0-0" and a newline become "libc6, libglib2.0-0". A newline
  // left at the end would put an empty line into the control file and end its paragraph early.
  std::string depends = output->substr(at + field.size());
  while (!depends.empty() && (depends.back() == '\n' || depends.back() == ' ')) depends.pop_back();
  return depends;
}

std::string md5sum(const fs::path& file) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_MD5);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  // The last block is usually short: read then fails, but gcount is above zero, so its bytes still
  // count. A file of 2.5 MiB takes three rounds with this 1 MiB buffer.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(buffer.data()), static_cast<gssize>(in.gcount()));
  }
  // GLib owns the returned text and frees it with the checksum, so it is copied first.
  std::string sum = g_checksum_get_string(checksum);
  g_checksum_free(checksum);
  return sum;
}

// Modes as a package has them: folders and programs 0755, other files 0644; and each file's md5sum.
std::string normaliseAndSum(const Staging& staging, std::size_t& kib) {
  std::string sums;
  std::uintmax_t bytes = 0;
  for (const auto& item : fs::recursive_directory_iterator(staging.root)) {
    const fs::path relative = item.path().lexically_relative(staging.root);
    // Control files are not installed, so they have no place in the sums or the size.
    if (*relative.begin() == "DEBIAN") continue;
    // The owner's execute bit decides, so a script that is executable in APP_DIR stays so in the
    // package.
    const bool executable = item.is_directory() || (fs::status(item).permissions() & fs::perms::owner_exec) != fs::perms::none;
    fs::permissions(item.path(), executable ? fs::perms(0755) : fs::perms(0644));
    if (!item.is_regular_file()) continue;
    bytes += item.file_size();
    // The form md5sum prints: the sum, two spaces, then the path without a leading "/".
    sums += md5sum(item.path()) + "  " + relative.string() + "\n";
  }
  // Rounds up to whole KiB: 1024 bytes give 1 and 1025 give 2.
  kib = static_cast<std::size_t>((bytes + 1023) / 1024);
  return sums;
}

}  // namespace

std::optional<std::string> buildDebianPackage(const DebianPackageRequest& request, std::string& error) {
  const RuntimeConfig& config = request.config;
  const auto version = config.version();
  // Version and name are checked before any folder is made or program run, so a configuration that
  // cannot be packaged fails early.
  if (!version || !isDebianVersion(*version)) {
    error = version ? "\"" + *version + "\" cannot be a package version (it starts with a digit: \"1.0.0\")"
                    : "a package needs the application's version: \"bundle\": {\"CFBundleShortVersionString\": \"1.0.0\"} in its configuration";
    return std::nullopt;
  }
  PackageFacts facts;
  facts.package = packageNameFor(config.appId);
  if (!isPackageName(facts.package)) {
    error = "\"" + config.appId + "\" does not make a Debian package name (letters, digits, \".\" and \"-\", from a letter or digit)";
    return std::nullopt;
  }
  facts.version = *version;
  facts.appId = config.appId;
  facts.name = applicationDisplayName(config);
  facts.summary = summaryOf(config);
  facts.maintainer = config.maintainer.empty() ? defaultMaintainer(config) : config.maintainer;
  facts.license = config.license;
  facts.date = today("%Y-%m-%d");
  facts.changelogDate = today("%a, %d %b %Y %H:%M:%S +0000");
  auto architecture = runStep({"dpkg", "--print-architecture"}, "dpkg", error);
  if (!architecture) return std::nullopt;
  // Cuts the newline dpkg prints: "amd64" is left. This is the architecture of the building
  // machine, from which the packaged programs are copied.
  facts.architecture = architecture->substr(0, architecture->find('\n'));

  Staging staging;
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/tideway-bundle-XXXXXX";
  if (!::mkdtemp(pattern)) {
    error = "cannot make a folder to build the package in";
    return std::nullopt;
  }
  staging.root = fs::path(pattern) / "root";
  staging.scratch = fs::path(pattern) / "scratch";
  staging.lib = staging.root / "usr/lib" / config.appId;

  if (!addRuntime(staging, error) || !copyAppFolder(request.appDirectory, staging.lib / "app", error)) return std::nullopt;
  auto packaged = packagedConfig(request, staging, error);
  // Written after copyAppFolder so that it replaces the tideway.json copied from APP_DIR, whose
  // paths may not hold once installed.
  if (!packaged || !writeFile(staging.lib / "app" / "tideway.json", *packaged, error)) return std::nullopt;
  if (!addDesktopFiles(request, staging, error)) return std::nullopt;
  if (!writeFile(staging.root / "usr/share/metainfo" / (config.appId + ".metainfo.xml"), metainfoText(facts), error)) return std::nullopt;
  const fs::path doc = staging.root / "usr/share/doc" / facts.package;
  // gzip replaces changelog with changelog.gz. Its -n leaves the file's name and time out, so the
  // same text gives the same bytes.
  if (!writeFile(doc / "copyright", copyrightText(facts), error) || !writeFile(doc / "changelog", changelogText(facts), error) ||
      !runStep({"gzip", "-9n", (doc / "changelog").string()}, "gzip", error)) {
    return std::nullopt;
  }
  auto depends = shlibsDepends(staging, facts.package, error);
  if (!depends) return std::nullopt;
  facts.depends = *depends;

  // Everything to be installed must be in place by now; a file added later would have no sum, no
  // set mode and no share in Installed-Size.
  const std::string sums = normaliseAndSum(staging, facts.installedKiB);
  const fs::path control = staging.root / "DEBIAN";
  if (!writeFile(control / "control", controlText(facts), error) || !writeFile(control / "md5sums", sums, error)) return std::nullopt;
  if (!staging.conffiles.empty()) {
    std::string list;
    for (const auto& file : staging.conffiles) list += file + "\n";
    if (!writeFile(control / "conffiles", list, error)) return std::nullopt;
  }
  // normaliseAndSum ran before this folder existed, so its modes are set here. dpkg-deb refuses a
  // control folder whose mode is too narrow or too open.
  for (const auto& file : fs::directory_iterator(control)) fs::permissions(file.path(), fs::perms(0644));
  fs::permissions(control, fs::perms(0755));

  std::error_code failure;
  fs::create_directories(request.outDirectory, failure);
  // Package, version and architecture joined by underscores, as in
  // org.example.name_1.0.0_amd64.deb.
  const fs::path deb = fs::absolute(request.outDirectory) / (facts.package + "_" + facts.version + "_" + facts.architecture + ".deb");
  // --root-owner-group records root as the owner of the files, so the build itself needs no root
  // rights.
  if (!runStep({"dpkg-deb", "--root-owner-group", "-Zxz", "--build", staging.root.string(), deb.string()}, "dpkg", error)) {
    return std::nullopt;
  }
  return deb.string();
}

}  // namespace tideway::runtime
