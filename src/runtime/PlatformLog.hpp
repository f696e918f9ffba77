#pragma once

namespace tideway::runtime {

// The platform layer's lines join the host's log, under its level, format and sink. Every program of a
// session (the front door, the window, the agent) calls this first.
void forwardPlatformLog();

}  // namespace tideway::runtime
