/*
 * Holds the one Desktop the process shares: install replaces it, and shared lends a pointer, null
 * before that.
 */
#include "runtime/Desktop.hpp"

namespace tideway::runtime {

namespace {
std::unique_ptr<Desktop>& installed() {
  static std::unique_ptr<Desktop> desktop;
  return desktop;
}
}  // namespace

void Desktop::install(std::unique_ptr<Desktop> desktop) { installed() = std::move(desktop); }

Desktop* Desktop::shared() { return installed().get(); }

}  // namespace tideway::runtime
