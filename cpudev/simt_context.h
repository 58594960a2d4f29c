// Internal to the SIMT build's fibers: execution contexts on stacks of their own, and the
// switch between two contexts of one host thread.
//
// x86-64 saves the callee-saved registers and the stack pointer in a few instructions of its
// own; other machines use glibc's makecontext / swapcontext, which is portable but makes a
// system call (the signal mask) per switch. VEXA_SIMT_UCONTEXT forces the portable form.
#pragma once

#include <cstddef>

#if !defined(__x86_64__) && !defined(VEXA_SIMT_UCONTEXT)
#define VEXA_SIMT_UCONTEXT 1
#endif

#ifdef VEXA_SIMT_UCONTEXT
#include <ucontext.h>
#endif

namespace cpudev::simt {

struct Context {
#ifdef VEXA_SIMT_UCONTEXT
  ucontext_t uc;
#else
  void* sp = nullptr;  // the saved registers sit at the top of the context's stack
#endif
};

// Makes *c a context that starts entry(arg) on the stack [base, base + size). entry must
// never return (it switches away for good instead).
void make_context(Context* c, char* base, size_t size, void (*entry)(void*), void* arg);

// Saves the running context in *from and continues *to.
void switch_context(Context* from, Context* to);

// Fiber stacks of one block: count stacks of size bytes each (a multiple of the page size),
// each with an inaccessible guard page below it, in one mapping whose pages cost memory only
// once touched.
class Stacks {
 public:
  Stacks(unsigned count, size_t size);  // throws std::bad_alloc when the mapping fails
  ~Stacks();
  Stacks(const Stacks&) = delete;
  Stacks& operator=(const Stacks&) = delete;

  char* base(unsigned i) const { return mapping_ + i * (size_ + page_) + page_; }
  size_t size() const { return size_; }
  // Bytes of stack i that were written to (from its top down to the lowest touched word).
  size_t used(unsigned i) const;

 private:
  char* mapping_ = nullptr;
  size_t size_, page_, bytes_;
};

}  // namespace cpudev::simt
