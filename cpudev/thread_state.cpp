/*
 * Defines the single per-thread state record, in the header's TLS model.
 */
#include "thread_state.h"

namespace cpudev {

CPUDEV_THREAD_STATE ThreadState thread_state;

}  // namespace cpudev
