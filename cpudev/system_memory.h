// Internal: where the CPU device's memories (device memory, page-locked host memory, the device
// heap) get their blocks. Large blocks are mapped from the system and unmapped when freed, as a
// GPU's driver takes them outside the host's heap; small ones come from the host's heap.
//
// The host's allocator maps large blocks itself, but a free of such a block raises its mapping
// threshold to that block's size (up to 32 MiB), after which blocks of up to that size are cut
// from its arenas (one per allocating thread). Freed there, they stay resident: an arena gives
// memory back only from its top, and only past a threshold that rises with the mapping one.
#pragma once

#include <cstddef>

namespace cpudev {

// Blocks of at least this size are mapped from the system: the host allocator's own threshold
// before any free raised it; the many small blocks of a solve stay on the heap, reused warm.
constexpr size_t kSystemBlockBytes = size_t(128) << 10;

// A block of bytes (> 0) aligned to 256 bytes; null when the system refuses it. Give it back
// with the same size.
void* take_memory(size_t bytes);
void give_back_memory(void* p, size_t bytes);

}  // namespace cpudev
