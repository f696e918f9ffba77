#pragma once

#include <memory>

#include "runtime/CommandLine.hpp"
#include "runtime/RuntimeConfig.hpp"

namespace tideway::runtime {

class Runtime;
class RuntimeBridge;
class SimulationControl;

// What the backends are built from.
struct HostEnvironment {
  const RuntimeConfig& config;
  const CommandLine& commandLine;
  Runtime& runtime;
  RuntimeBridge& bridge;
  SimulationControl& simulation;
};

// The platform backends the runtime chose for this process (from the configuration and the command
// line), and the simulation commands they take. Created before the plugins, destroyed after them.
class Backends {
 public:
  explicit Backends(const HostEnvironment& environment);
  ~Backends();
  Backends(const Backends&) = delete;
  Backends& operator=(const Backends&) = delete;

  // Reports a failure to set up (a world file that cannot be read, say); empty when all is well.
  const std::string& failure() const { return failure_; }

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::string failure_;
};

}  // namespace tideway::runtime
