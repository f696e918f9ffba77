#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tideway::runtime {

// Where the runtime's own files are, found from the program that runs, so that an installation works
// wherever its prefix is and the build tree works as it is:
//
//   installed (PREFIX)                           build tree (build/)
//   bin/tideway                                  tideway
//   lib/tideway/tideway-window, tideway-agent    tideway-window, tideway-agent
//   share/tideway/web/ (the JS client)           share/tideway/web/ (staged by the build)
//   share/tideway/tideway.schema.json            share/tideway/tideway.schema.json
//
// Any thread.
class RuntimeFiles {
 public:
  static constexpr const char* kWindowProgramName = "tideway-window";
  static constexpr const char* kAgentProgramName = "tideway-agent";

  // The program that runs (/proc/self/exe).
  static std::filesystem::path thisProgram();

  // One of the runtime's programs by name: beside this program, else in lib/tideway/ of its prefix.
  static std::optional<std::filesystem::path> program(std::string_view name);

  // The front door, bin/tideway (or tideway in the build tree), seen from this program.
  static std::optional<std::filesystem::path> frontDoor();

  // share/tideway/ of this runtime: the one that holds the JS client.
  static std::optional<std::filesystem::path> shareFolder();
  static std::optional<std::filesystem::path> webClientFolder();
  static std::optional<std::filesystem::path> configSchema();
};

}  // namespace tideway::runtime
