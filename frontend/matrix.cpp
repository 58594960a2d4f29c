// vexa::MAT, the dense weight matrix, and the width choice vexa::find_wbit.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "matrix_size.h"
#include "vexa.h"

namespace vexa {

int find_wbit(int64_t min, int64_t max) {
  if (min >= INT8_MIN && max <= INT8_MAX) return 8;
  if (min >= INT16_MIN && max <= INT16_MAX) return 16;
  if (min >= INT32_MIN && max <= INT32_MAX) return 32;
  return 64;
}

bool matrix_block_bytes(uint64_t n, uint64_t bytes, uint64_t& total) {
  uint64_t elements = 0;
  return !__builtin_mul_overflow(n, n, &elements) &&
         !__builtin_mul_overflow(elements, bytes, &total);
}

namespace {

// Blocks of this size and more are mapped from the system directly: fresh zero pages that
// nothing touches, and no memory committed, before a weight is written, so memory is spent
// only where weights are (a sanitizer's calloc writes the whole block). A size the system
// cannot map at all is refused. Smaller blocks come from calloc.
constexpr uint64_t kMappedBlockBytes = uint64_t{1} << 20;

// The element block of an n-by-n matrix of `bytes`-byte elements, zero-filled. A block the
// system refuses throws std::bad_alloc.
uint8_t* allocate_block(uint32_t n, uint32_t bits, uint32_t bytes) {
  uint64_t total = 0;
  if (!matrix_block_bytes(n, bytes, total)) {
    exit_with_message("Matrix size " + std::to_string(n) + " at " + std::to_string(bits) +
                      " bits is too large.");
  }
  if (total >= kMappedBlockBytes) {
    if (static_cast<size_t>(total) != total) throw std::bad_alloc();
    void* block = mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(block);
  }
  // One byte for an empty matrix, so that data is never null.
  void* block = std::calloc(total == 0 ? 1 : static_cast<size_t>(total), 1);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(block);
}

uint64_t block_bytes(const MAT& m) { return uint64_t{m.n} * m.n * m.bytes; }

void free_block(const MAT& m) {
  const uint64_t total = block_bytes(m);
  if (total >= kMappedBlockBytes) {
    munmap(m.data, static_cast<size_t>(total));
  } else {
    std::free(m.data);
  }
}

}  // namespace

// The width is checked before the block is allocated, so a bad width never allocates.
MAT::MAT(uint32_t n_, uint32_t bits_) : n(n_), bits(bits_), bytes(bits_ / 8), data(nullptr) {
  init_func();
  data = allocate_block(n, bits, bytes);
}

MAT::MAT(const MAT& other)
    : n(other.n), bits(other.bits), bytes(other.bytes), data(nullptr) {
  init_func();
  data = allocate_block(n, bits, bytes);
  std::memcpy(data, other.data, block_bytes(other));
}

MAT& MAT::operator=(const MAT& other) {
  if (n != other.n) exit_with_message("size does not match.");
  if (bytes != other.bytes) exit_with_message("bits does not match.");
  if (this != &other) std::memcpy(data, other.data, block_bytes(other));
  return *this;
}

MAT::~MAT() { free_block(*this); }

void MAT::init_func() {
  switch (bits) {
    case 8: setter = set8; getter = get8; return;
    case 16: setter = set16; getter = get16; return;
    case 32: setter = set32; getter = get32; return;
    case 64: setter = set64; getter = get64; return;
    default:
      exit_with_message("bits=" + std::to_string(bits) + " must be 8, 16, 32, or 64.");
  }
}

void MAT::index_out_of_range(uint32_t i, uint32_t j) const {
  exit_with_message("Matrix index (" + std::to_string(i) + ", " + std::to_string(j) +
                    ") out of range for size " + std::to_string(n) + ".");
}

}  // namespace vexa
