/*
 * Starts the application with the process arguments and its delegate's class name.
 */
#include "platform/ui/ApplicationMain.hpp"

int main(int argc, char* argv[]) {
  tideway::platform::ui::ApplicationMain(argc, argv, std::nullopt, "AppDelegate");
  return 0;
}
