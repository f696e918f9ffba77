#pragma once

#include <memory>

#include "host/PluginBase.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

namespace tideway::testing {

// A small plugin for the runtime's own tests and benchmarks ("Probe"): each method exercises one part of
// the host contract — answers from other threads, second answers, kept-alive calls, events, the date
// switch, exceptions.
class ProbePlugin : public host::PluginBase {
 public:
  ProbePlugin();
  static void registerClass();

 private:
  std::shared_ptr<platform::dispatch::DispatchQueue> worker_;
};

}  // namespace tideway::testing
