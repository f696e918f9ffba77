/*
 * Gives tests a virtual screen and a session bus of their own, runs programs there, and works
 * their windows by keyboard, mouse and screenshot. VirtualDesktop starts both servers and
 * publishes their addresses in this process's environment, so it has to be set up before an
 * XSession opens the display or a DesktopProcess is started. DesktopProcess gathers a program's
 * output through a pipe, which is read only while one of its waits runs. Its process id is what
 * XSession uses to find the program's windows. Waits sleep in poll until something happens or a
 * steady-clock deadline passes.
 */
#include "DesktopTesting.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <set>

#include "json/JsonText.hpp"
#include "support/ChildProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace tideway::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Never negative, because poll takes a negative timeout as "wait forever"; with 0 it looks once
// and returns.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The web process sandbox needs namespaces this machine may not give (a container, say); the tests then
// run without it, and say so.
bool sandboxWorksHere() {
  auto bwrap = programInPath("bwrap");
  if (!bwrap) return false;
  // A trial run of `true` in new process, IPC and network namespaces. It exits with 0 only if
  // bwrap could set them up; another status or death by a signal counts as no.
  const pid_t pid = spawnChild({*bwrap, "--ro-bind", "/", "/", "--unshare-pid", "--unshare-ipc", "--unshare-net", "--dev",
                                "/dev", "--proc", "/proc", "true"});
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

VirtualDesktop& VirtualDesktop::shared() {
  // Built on the first call and kept until the process exits, when its destructor stops the
  // servers.
  static VirtualDesktop desktop;
  return desktop;
}

// An early return leaves its reason in unavailable_, which tests read to skip themselves. The
// environment is changed only after both servers have answered.
VirtualDesktop::VirtualDesktop() {
  ::signal(SIGPIPE, SIG_IGN);
  auto server = programInPath("Xvfb");
  auto bus = programInPath("dbus-daemon");
  if (!server || !bus) {
    unavailable_ = "Xvfb and dbus-daemon are needed (scripts/bootstrap installs them)";
    return;
  }
  // One deadline covers the start of both servers together.
  const auto deadline = Clock::now() + kPatience;
  int displayPipe[2];
  if (::pipe2(displayPipe, O_CLOEXEC) != 0) {
    unavailable_ = "pipe failed";
    return;
  }
  // With -displayfd the server picks a free display number itself and writes it once it is ready,
  // so the line read below is both the name and the signal to go on. The pipe is close-on-exec,
  // hence the descriptor is also handed to spawnChild.
  server_ = spawnChild({*server, "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp"},
                       displayPipe[1]);
  ::close(displayPipe[1]);
  // Our copy of the write end is closed by now; if the server dies without a word, the pipe ends
  // instead of staying silent.
  auto number = readFirstLine(displayPipe[0], deadline);
  ::close(displayPipe[0]);
  if (!number) {
    unavailable_ = "Xvfb did not start";
    return;
  }
  // A server that writes 99 is reached as ":99".
  display_ = ":" + *number;

  int busPipe[2];
  if (::pipe2(busPipe, O_CLOEXEC) != 0) {
    unavailable_ = "pipe failed";
    return;
  }
  // With --nofork the daemon stays the process that was spawned, so bus_ is the right one to stop
  // later.
  bus_ = spawnChild({*bus, "--session", "--nofork", "--print-address=" + std::to_string(busPipe[1])}, busPipe[1]);
  ::close(busPipe[1]);
  auto address = readFirstLine(busPipe[0], deadline);
  ::close(busPipe[0]);
  if (!address) {
    unavailable_ = "dbus-daemon did not start";
    return;
  }

  // Data, settings and caches go to a folder that the destructor removes, so runs neither read nor
  // change those of the person running the tests.
  home_ = makeTemporaryDirectory("tideway-desktop");
  ::setenv("DISPLAY", display_.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), 1);
  // Under LeakSanitizer, what the toolkit's libraries keep until exit is not the programs' doing.
  std::string leakOptions = "suppressions=" + fixturePath("desktop/lsan.supp") + ":print_suppressions=0";
  // Options already given are kept in front, joined by a colon: "a=1" becomes
  // "a=1:suppressions=...".
  if (const char* given = std::getenv("LSAN_OPTIONS"); given && *given) leakOptions = std::string(given) + ":" + leakOptions;
  ::setenv("LSAN_OPTIONS", leakOptions.c_str(), 1);
  if (!sandboxWorksHere()) {
    std::fprintf(stderr, "note: this machine cannot run the web process sandbox; the test runs without it\n");
    ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  }
}

// The folder goes last, once the servers have been told to stop. It is still empty if the
// constructor gave up early.
VirtualDesktop::~VirtualDesktop() {
  stopChild(bus_);
  stopChild(server_);
  std::error_code ignored;
  if (!home_.empty()) fs::remove_all(home_, ignored);
}

DesktopProcess::DesktopProcess(const std::string& binary, const std::vector<std::string>& arguments) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The same write end serves for both outputs, so their lines arrive in one stream. Closing our
  // copy afterwards lets the read end see the end of the pipe once the program's side is closed.
  pid_ = spawnChild(argv, -1, out[1], out[1]);
  ::close(out[1]);
  output_ = out[0];
}

DesktopProcess::~DesktopProcess() {
  // After waitForExit has collected the child, its process id may belong to another process and
  // must not be signalled.
  if (pid_ > 0 && !exitStatus_) stopChild(pid_);
  if (output_ >= 0) ::close(output_);
}

// Does one poll and at most one read. True means bytes came, though perhaps no whole line yet.
// False means time ran out or the pipe ended; in the second case output_ is -1, by which callers
// tell the two apart.
bool DesktopProcess::readMore(Clock::time_point deadline) {
  pollfd p{output_, POLLIN, 0};
  if (output_ < 0 || ::poll(&p, 1, millisecondsUntil(deadline)) <= 0) return false;
  char chunk[1 << 14];
  const ssize_t got = ::read(output_, chunk, sizeof chunk);
  if (got <= 0) {
    ::close(output_);
    output_ = -1;
    return false;
  }
  pending_.append(chunk, static_cast<std::size_t>(got));
  // With "ab\ncd" waiting, "ab" becomes a line and "cd" stays until its line break arrives.
  for (std::size_t newline; (newline = pending_.find('\n')) != std::string::npos;) {
    lines_.push_back(pending_.substr(0, newline));
    pending_.erase(0, newline + 1);
  }
  return true;
}

// The position in lines_ is kept between calls: a search starts after the last line looked at, and
// lines passed over are not searched again. Tests therefore have to wait for lines in the order
// the program writes them.
std::optional<std::string> DesktopProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    while (nextLine_ < lines_.size()) {
      const std::string& line = lines_[nextLine_++];
      if (line.find(text) != std::string::npos) return line;
    }
    // Gives up at once when the pipe has ended, without sitting out the timeout. A poll that
    // returned early for another reason is simply tried again.
    if (!readMore(deadline) && (output_ < 0 || Clock::now() >= deadline)) return std::nullopt;
  }
}

// Parses what follows the marker to the end of the line as JSON. A timeout, broken JSON and a
// value that is not an object all give nullopt, and the line counts as read in each case where one
// was found.
std::optional<json::JsonObject> DesktopProcess::waitForReport(const std::string& marker, std::chrono::milliseconds timeout) {
  auto line = waitForLine(marker, timeout);
  if (!line) return std::nullopt;
  auto parsed = json::parseJson(std::string_view(*line).substr(line->find(marker) + marker.size()));
  if (!parsed || !parsed->asObject()) return std::nullopt;
  return *parsed->asObject();
}

std::optional<int> DesktopProcess::waitForExit(std::chrono::milliseconds timeout) {
  // A child can be collected only once, so later calls return the stored status.
  if (exitStatus_) return exitStatus_;
  // A pidfd becomes readable when its process ends, which allows a wait with a timeout; waitpid
  // alone has none. The waitpid below then returns without blocking.
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (handle < 0) return std::nullopt;
  pollfd p{handle, POLLIN, 0};
  const bool ended = ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  ::close(handle);
  if (!ended) return std::nullopt;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // An exit with 3 gives 3; an end by signal 9 gives 128 + 9 = 137, as a shell reports it.
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // What it wrote before it ended is all in the pipe by now.
  while (readMore(Clock::now())) {
  }
  return exitStatus_;
}

// Holds what has been read so far, including a last line without its line break.
std::string DesktopProcess::output() const {
  std::string text;
  for (const auto& line : lines_) text += line + "\n";
  return text + pending_;
}

XSession::XSession() {
  // Windows come and go while the test looks at them: a request about one that just went is no failure.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  display_ = XOpenDisplay(nullptr);
  // Asks for events about the root's children, such as a window being mapped; these wake
  // waitForWindow.
  if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
}

XSession::~XSession() {
  if (display_) XCloseDisplay(display_);
}

// Looks through the root's direct children, then sleeps until an event and looks again. Programs'
// top-level windows are found there because this desktop starts no window manager that would put
// them inside frames.
std::optional<unsigned long> XSession::waitForWindow(pid_t pid, bool dialog, std::chrono::milliseconds timeout) {
  if (!display_) return std::nullopt;
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<unsigned long> found;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      // A window may vanish between the query and this call, which then fails; one not yet on the
      // screen is left for a later round.
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success && data && items == 1) {
        // Xlib returns 32-bit properties as an array of unsigned long, even where that type has 64
        // bits, so the data must be read as one.
        const auto owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        Window transientFor = 0;
        // A window that names another as the one it belongs to counts as a dialog; a main window
        // names none.
        const bool isDialog = XGetTransientForHint(display_, children[i], &transientFor) && transientFor != 0;
        if (owner == pid && isDialog == dialog) found = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    if (found) return found;
    // Wait for the next window to come up (or anything else on the screen) before looking again.
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    // XPending comes first because Xlib may already have moved events from the socket into its own
    // queue, where poll would not see them.
    if (XPending(display_) == 0 && ::poll(&p, 1, millisecondsUntil(deadline)) <= 0) return std::nullopt;
    // The queue is emptied so that a burst of events costs one new look, not one for each.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }
}

std::optional<unsigned long> XSession::waitForMainWindow(pid_t pid, std::chrono::milliseconds timeout) {
  return waitForWindow(pid, false, timeout);
}

std::optional<unsigned long> XSession::waitForDialog(pid_t pid, std::chrono::milliseconds timeout) {
  return waitForWindow(pid, true, timeout);
}

std::string XSession::title(unsigned long window) {
  const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string text;
  // The length counts units of 32 bits, so up to 4096 bytes are read. A window without this
  // property gives an empty title.
  if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success &&
      data) {
    text.assign(reinterpret_cast<char*>(data), items);
  }
  if (data) XFree(data);
  return text;
}

// Made once and reused. At 1260,1000 with a size of 16 by 16 it fits into the corner of the
// 1280x1024 screen.
unsigned long XSession::otherWindow() {
  if (other_ != 0) return other_;
  other_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 1260, 1000, 16, 16, 0, 0, 0);
  XSelectInput(display_, other_, StructureNotifyMask);
  XMapWindow(display_, other_);
  // X refuses to focus a window that is not viewable, so this waits until the window is mapped.
  // Other events taken from the queue meanwhile are dropped.
  for (;;) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MapNotify && event.xmap.window == other_) break;
  }
  return other_;
}

void XSession::focus(unsigned long window) {
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  // XSync returns once the server has handled the request, so a key pressed next goes to the new
  // focus.
  XSync(display_, False);
}

void XSession::hide(unsigned long window) {
  XUnmapWindow(display_, window);
  XSync(display_, False);
}

void XSession::show(unsigned long window) {
  XMapWindow(display_, window);
  XSync(display_, False);
}

void XSession::close(unsigned long window) {
  XEvent event{};
  // The message a window manager sends for its close button. The program gets to shut down in its
  // own way and exit with its own status, which destroying the window from here would not allow.
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

// The key goes to whichever window has the focus, so focus() comes first. No modifier is held: "A"
// and "a" share a key, and both would type a small letter.
void XSession::pressKey(const char* keyName) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keyName));
  XTestFakeKeyEvent(display_, code, True, 0);
  XTestFakeKeyEvent(display_, code, False, 0);
  XSync(display_, False);
}

void XSession::click(unsigned long window, int x, int y) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, window, &attributes);
  // Negative positions count from the right and bottom edges: -10 in a window 800 wide becomes
  // 790.
  if (x < 0) x += attributes.width;
  if (y < 0) y += attributes.height;
  int rootX = 0;
  int rootY = 0;
  Window child = 0;
  // The faked pointer moves in coordinates of the whole screen, so the point is translated from
  // the window's.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XTestFakeButtonEvent(display_, 1, False, 0);
  XSync(display_, False);
}

bool XSession::Picture::hasColor(std::uint32_t color) const {
  return std::find(pixels.begin(), pixels.end(), color) != pixels.end();
}

bool XSession::Picture::hasPixel(const std::function<bool(int, int, int)>& test) const {
  // Splits 0xRRGGBB into its parts: 0xd6f2dc is tested as 214, 242, 220.
  return std::any_of(pixels.begin(), pixels.end(),
                     [&](std::uint32_t pixel) { return test(pixel >> 16 & 0xff, pixel >> 8 & 0xff, pixel & 0xff); });
}

// A blank or evenly filled window has few colors; eight different ones are taken as a sign of real
// content, and counting stops there.
bool XSession::Picture::isDrawn() const {
  std::set<std::uint32_t> colors;
  for (std::uint32_t pixel : pixels) {
    colors.insert(pixel);
    if (colors.size() >= 8) return true;
  }
  return false;
}

// Takes pictures until one satisfies the test, with a new one only after the window has changed.
// On a timeout the last picture written stays at the path. Without the damage extension there is a
// single try.
bool XSession::screenshot(unsigned long window, const std::string& path, const PictureTest& ready,
                          std::chrono::milliseconds timeout) {
  int eventBase = 0;
  int errorBase = 0;
  if (!XDamageQueryExtension(display_, &eventBase, &errorBase)) return capture(window, path, ready);
  // This level reports only when the damage goes from empty to not empty, so no further event
  // comes until it has been subtracted.
  const Damage damage = XDamageCreate(display_, window, XDamageReportNonEmpty);
  const auto deadline = Clock::now() + timeout;
  bool shown = false;
  for (;;) {
    // Damage is cleared before each picture: whatever is drawn after it is announced.
    XDamageSubtract(display_, damage, None, None);
    XSync(display_, False);
    if ((shown = capture(window, path, ready))) break;
    bool changed = false;
    while (!changed) {
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      if (XPending(display_) == 0 && ::poll(&p, 1, millisecondsUntil(deadline)) <= 0) break;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // Extensions get their event numbers from the server at run time, hence the base; other
        // events do not end the wait.
        if (event.type == eventBase + XDamageNotify) changed = true;
      }
    }
    if (!changed) break;
  }
  XDamageDestroy(display_, damage);
  return shown;
}

// The file is written before the picture is judged, so a rejected picture can still be looked at.
// Without a test of its own the caller gets isDrawn().
bool XSession::capture(unsigned long window, const std::string& path, const PictureTest& ready) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  Picture picture{attributes.width, attributes.height, {}};
  picture.pixels.reserve(static_cast<std::size_t>(attributes.width) * static_cast<std::size_t>(attributes.height));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < attributes.height; ++y) {
    // The stride is in bytes and may be more than four times the width, so each row is found from
    // the byte pointer.
    auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * stride);
    for (int x = 0; x < attributes.width; ++x) {
      // The mask leaves 0xRRGGBB, which is both what RGB24 keeps in its lower 24 bits and what
      // hasColor compares.
      const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff);
      row[x] = pixel;
      picture.pixels.push_back(pixel);
    }
  }
  // Cairo has to be told that its pixels were changed directly, not through its own drawing.
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  std::error_code ignored;
  fs::create_directories(fs::path(path).parent_path(), ignored);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written && (ready ? ready(picture) : picture.isDrawn());
}

std::string fixturePath(const std::string& relative) { return std::string(TIDEWAY_FIXTURES) + "/" + relative; }

std::string screenshotPath(const std::string& name) { return (fs::current_path() / "screenshots" / name).string(); }

}  // namespace tideway::testing

// The test's own GTK keeps what it allocated once until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  // A pattern matches part of a name in the allocation's stack, so "libpango" also covers
  // libraries whose names merely begin with it.
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n"
         "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\nleak:libX11.so\n"
         "leak:libdbus-1.so\nleak:libatk\n";
}
