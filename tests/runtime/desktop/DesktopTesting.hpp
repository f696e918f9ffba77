#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.hpp"

typedef struct _XDisplay Display;

namespace tideway::testing {

using namespace std::chrono_literals;

// Generous: a loaded CI machine starting a web view under a sanitizer is slow, but a test that waits
// this long has failed.
inline constexpr auto kPatience = 60s;

// A virtual X server and a session bus, started by the test program itself (no window manager), once:
// GTK in this process keeps to the display it first opened. Starting them sets this process's
// environment so that GTK here, and the programs the tests start, use them (and a fresh XDG data and
// config home). Empty `unavailable()` when they run.
class VirtualDesktop {
 public:
  static VirtualDesktop& shared();
  VirtualDesktop();
  ~VirtualDesktop();
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;

  const std::string& unavailable() const { return unavailable_; }
  const std::string& display() const { return display_; }
  const std::string& home() const { return home_; }

 private:
  pid_t server_ = -1;
  pid_t bus_ = -1;
  std::string display_;
  std::string home_;
  std::string unavailable_;
};

// A tideway program started by a test, its standard output and error read together, line by line.
class DesktopProcess {
 public:
  DesktopProcess(const std::string& binary, const std::vector<std::string>& arguments);
  ~DesktopProcess();
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The first line from now on that contains `text`; nothing when none came in time (or the output
  // ended).
  std::optional<std::string> waitForLine(const std::string& text, std::chrono::milliseconds timeout = kPatience);
  // The JSON after `marker` ("tideway-check ") of the next line with it.
  std::optional<json::JsonObject> waitForReport(const std::string& marker, std::chrono::milliseconds timeout = kPatience);
  // Waits for the process to end (and takes in what it wrote); its exit status, or nothing when it did
  // not end in time.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = kPatience);
  // Everything it wrote so far.
  std::string output() const;

 private:
  bool readMore(std::chrono::steady_clock::time_point deadline);
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
  std::size_t nextLine_ = 0;
  std::optional<int> exitStatus_;
};

// The test's own connection to the virtual X server: finds a program's windows and plays the person
// and the window manager (focus, hiding, showing, closing) with plain X requests, and takes pictures.
class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // The mapped top-level windows of process `pid`, the main one (not transient for another) or the
  // dialogs; waits for at least one.
  std::optional<unsigned long> waitForMainWindow(pid_t pid, std::chrono::milliseconds timeout = kPatience);
  std::optional<unsigned long> waitForDialog(pid_t pid, std::chrono::milliseconds timeout = kPatience);
  std::string title(unsigned long window);

  // An unmanaged window of the test's own that can take the focus away (another application).
  unsigned long otherWindow();
  void focus(unsigned long window);
  void hide(unsigned long window);
  void show(unsigned long window);
  // What a window manager's close button does.
  void close(unsigned long window);
  void pressKey(const char* keyName);
  // A click of the first button at (x, y) of the window; negative values count from its right or bottom.
  void click(unsigned long window, int x, int y);

  // What a window shows: 0xRRGGBB pixels, row by row.
  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool hasColor(std::uint32_t color) const;
    // A pixel for which `test(red, green, blue)` holds.
    bool hasPixel(const std::function<bool(int, int, int)>& test) const;
    // More than a blank background.
    bool isDrawn() const;
  };
  using PictureTest = std::function<bool(const Picture&)>;

  // Saves what the window shows as a PNG file once it shows what the test waits for (by default: more
  // than a blank background). The picture is taken again each time the window's content changes. False
  // when that did not come in time.
  bool screenshot(unsigned long window, const std::string& path, const PictureTest& ready = {},
                  std::chrono::milliseconds timeout = kPatience);
  // The same picture taken now, for a window this process draws (its drawing is done when it says so).
  bool capture(unsigned long window, const std::string& path, const PictureTest& ready = {});

 private:
  std::optional<unsigned long> waitForWindow(pid_t pid, bool dialog, std::chrono::milliseconds timeout);
  Display* display_ = nullptr;
  unsigned long other_ = 0;
};

std::string fixturePath(const std::string& relative);
// A folder for the test's pictures, in the build tree.
std::string screenshotPath(const std::string& name);

}  // namespace tideway::testing
