// Fiber contexts and stacks of the SIMT build (simt_context.h).
#include "simt_context.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <vector>

namespace cpudev::simt {

#ifdef VEXA_SIMT_UCONTEXT

namespace {
// makecontext passes int arguments only: the pointers travel in two halves.
void start_ucontext(unsigned entry_hi, unsigned entry_lo, unsigned arg_hi, unsigned arg_lo) {
  auto join = [](unsigned hi, unsigned lo) {
    return static_cast<uintptr_t>((static_cast<uint64_t>(hi) << 32) | lo);
  };
  auto entry = reinterpret_cast<void (*)(void*)>(join(entry_hi, entry_lo));
  entry(reinterpret_cast<void*>(join(arg_hi, arg_lo)));
}
}  // namespace

void make_context(Context* c, char* base, size_t size, void (*entry)(void*), void* arg) {
  getcontext(&c->uc);
  c->uc.uc_stack.ss_sp = base;
  c->uc.uc_stack.ss_size = size;
  c->uc.uc_link = nullptr;
  const uint64_t e = reinterpret_cast<uintptr_t>(entry), a = reinterpret_cast<uintptr_t>(arg);
  makecontext(&c->uc, reinterpret_cast<void (*)()>(start_ucontext), 4,
              static_cast<unsigned>(e >> 32), static_cast<unsigned>(e),
              static_cast<unsigned>(a >> 32), static_cast<unsigned>(a));
}

void switch_context(Context* from, Context* to) { swapcontext(&from->uc, &to->uc); }

#else  // x86-64

extern "C" {
// cpudev_simt_switch(void** save_sp, void* next_sp): pushes the callee-saved registers,
// stores the stack pointer, loads the other one and pops its registers.
// cpudev_simt_start: a new context's first return lands here, with entry in r13 and its
// argument in r12.
void cpudev_simt_switch(void** save_sp, void* next_sp);
void cpudev_simt_start();
}

asm(R"(
  .text
  .p2align 4
  .globl cpudev_simt_switch
  .hidden cpudev_simt_switch
  .type cpudev_simt_switch, @function
cpudev_simt_switch:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size cpudev_simt_switch, .-cpudev_simt_switch

  .p2align 4
  .globl cpudev_simt_start
  .hidden cpudev_simt_start
  .type cpudev_simt_start, @function
cpudev_simt_start:
  movq %r12, %rdi
  andq $-16, %rsp
  callq *%r13
  ud2
  .size cpudev_simt_start, .-cpudev_simt_start
)");

void make_context(Context* c, char* base, size_t size, void (*entry)(void*), void* arg) {
  auto* top = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(base) + size) & ~15ull);
  // From the top: a null return address ending the call chain, the return into the start
  // stub, then the six registers that the first switch pops (r15 lowest).
  uint64_t* sp = top - 8;
  sp[7] = 0;
  sp[6] = reinterpret_cast<uintptr_t>(&cpudev_simt_start);
  sp[5] = 0;                                   // rbp
  sp[4] = 0;                                   // rbx
  sp[3] = reinterpret_cast<uintptr_t>(arg);    // r12
  sp[2] = reinterpret_cast<uintptr_t>(entry);  // r13
  sp[1] = 0;                                   // r14
  sp[0] = 0;                                   // r15
  c->sp = sp;
}

void switch_context(Context* from, Context* to) { cpudev_simt_switch(&from->sp, to->sp); }

#endif

Stacks::Stacks(unsigned count, size_t size)
    : size_(size), page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
      bytes_(count * (size + page_)) {
  void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  mapping_ = static_cast<char*>(p);
  for (unsigned i = 0; i < count; ++i)
    if (mprotect(mapping_ + i * (size_ + page_), page_, PROT_NONE) != 0) {
      munmap(mapping_, bytes_);
      throw std::bad_alloc();
    }
}

Stacks::~Stacks() { munmap(mapping_, bytes_); }

size_t Stacks::used(unsigned i) const {
  // The lowest resident page holds the deepest write; untouched pages are never read.
  char* low = base(i);
  const size_t pages = size_ / page_;
  std::vector<unsigned char> resident(pages);
  if (mincore(low, size_, resident.data()) != 0) return 0;
  size_t p = 0;
  while (p < pages && !(resident[p] & 1)) ++p;
  if (p == pages) return 0;
  const auto* word = reinterpret_cast<const uint64_t*>(low + p * page_);
  const auto* end = reinterpret_cast<const uint64_t*>(low + size_);
  while (word < end && *word == 0) ++word;
  return static_cast<size_t>(reinterpret_cast<const char*>(end) -
                             reinterpret_cast<const char*>(word));
}

}  // namespace cpudev::simt
