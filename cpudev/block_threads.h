// Internal: the host threads that run blocks, kept across launches.
#pragma once

#include <functional>

namespace cpudev {

// Runs task on a block thread (16 MiB of stack) of its own and returns at once: an idle kept
// thread when there is one, otherwise a new one, so no task ever waits behind another (a
// persistent kernel's blocks all run at the same time). A thread that has been idle for a
// while ends; the others stay for later launches and keep their thread_local storage, as a
// GPU leaves shared memory uninitialised at a block's start. The threads are named
// "cpudev-block". False (task not run) when no new thread can be started.
bool run_on_block_thread(std::function<void()> task);

}  // namespace cpudev
