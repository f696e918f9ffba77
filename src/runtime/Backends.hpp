#pragma once

#include <memory>
#include <stdexcept>

#include "runtime/CommandLine.hpp"
#include "runtime/RuntimeConfig.hpp"

namespace tideway::runtime {

class RuntimeBridge;
class SimulationControl;

// What the backends are built from.
struct HostEnvironment {
  const RuntimeConfig& config;
  const CommandLine& commandLine;
  RuntimeBridge& bridge;
  SimulationControl& simulation;
};

// Why a backend cannot be set up (a world file that cannot be read, a choice this build does not
// have): the text the person sees. Every install step of a backend throws it, and only it.
class BackendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The platform backends the runtime chose for this process (from the configuration and the command
// line), and the simulation commands they take. Each is one install step, in the order below; a new
// backend is one more. Created before the plugins, destroyed after them.
class Backends {
 public:
  // Installs every backend; throws BackendError (and leaves nothing installed) when one cannot be.
  explicit Backends(const HostEnvironment& environment);
  ~Backends();
  Backends(const Backends&) = delete;
  Backends& operator=(const Backends&) = delete;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tideway::runtime
