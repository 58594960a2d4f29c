// The SIMT build's blocks: one fiber per GPU thread, run by the block's host thread, with
// block barriers, warp shuffles and the end of the process at a collective that cannot
// complete (cpudev_simt.h).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "block_fibers.h"
#include "cpudev_simt.h"
#include "simt_context.h"

namespace cpudev::simt {

namespace detail {
thread_local uint3 thread_index{0, 0, 0};
}

namespace {

// Stack of every fiber. A search of the kernel uses about 4 KiB (deepest_stack(), checked by
// the kernel tests against half of this); the rest is room for library calls (printing,
// sleeping, a test's assertions) that a kernel may make. Untouched pages cost no memory.
constexpr size_t STACK_BYTES = size_t(64) << 10;

std::atomic<uint64_t> order_seed{0};  // 0: not yet read from the environment
std::atomic<size_t> deepest{0};

uint64_t splitmix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

enum class Wait : uint8_t { none, barrier, shuffle, returned };

// Where a fiber waits: the collective's name and its place in the source.
struct Site {
  const char* what = nullptr;
  const char* file = nullptr;
  int line = 0;
  bool operator==(const Site& o) const {
    return what == o.what && line == o.line &&
           (file == o.file || std::strcmp(file, o.file) == 0);
  }
};

struct Fiber {
  Context context;
  uint3 index{};
  unsigned rank = 0;  // linear index in the block
  Wait wait = Wait::none;
  Site site;
};

struct BlockBarrier {
  unsigned arrived = 0;
  Site site;
  int any = 0;     // OR of the predicates so far
  int result = 0;  // of the last completed barrier
};

struct WarpShuffle {
  unsigned arrived = 0;
  unsigned mask = 0;
  unsigned lanes = 0;  // lanes that exist
  Site site;
  uint64_t in[32] = {}, out[32] = {};
  int lane_mask[32] = {}, width[32] = {};
};

std::string basename_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

std::string where(const Site& s) {
  return std::string(s.what) + " at " + basename_of(s.file) + ":" + std::to_string(s.line);
}

std::string index_text(const dim3& i, bool flat) {
  if (flat) return std::to_string(i.x);
  return "(" + std::to_string(i.x) + "," + std::to_string(i.y) + "," + std::to_string(i.z) + ")";
}

class Block {
 public:
  Block(const char* kernel, const std::function<void()>& body)
      : kernel_(kernel), body_(body), context_(cpudev::block()),
        threads_(context_.blockDim.x * context_.blockDim.y * context_.blockDim.z),
        stacks_(threads_, STACK_BYTES), fibers_(threads_), warps_((threads_ + 31) / 32) {
    const dim3 b = context_.blockIdx, g = context_.gridDim;
    rng_ = splitmix(seed() ^ splitmix((uint64_t(b.z) * g.y + b.y) * g.x + b.x));
    for (unsigned w = 0; w < warps_.size(); ++w) {
      order_.push_back(w);
      ready_[w].reserve(32);
    }
    for (unsigned r = 0; r < threads_; ++r) {
      Fiber& f = fibers_[r];
      const dim3 d = context_.blockDim;
      f.rank = r;
      f.index = uint3{r % d.x, r / d.x % d.y, r / (d.x * d.y)};
      make_context(&f.context, stacks_.base(r), stacks_.size(), &Block::start, this);
      warps_[r / 32].lanes |= 1u << (r % 32);
      release(f);
    }
    new_interval();
  }

  // Runs every fiber to its end; ends the process at a collective that cannot complete.
  void run() {
    running_ = this;
    Fiber* first = pick();
    enter(first);
    switch_context(&main_, &first->context);
    running_ = nullptr;
    detail::thread_index = uint3{0, 0, 0};
    record_stack_use();
    if (error_) std::rethrow_exception(error_);
    if (!fatal_.empty()) die(fatal_);
    if (live_ > 0) die(stall_message());
  }

  static Block* running() { return running_; }

  int barrier(bool reduce_or, int predicate, const Site& site) {
    Fiber* self = current_;
    BlockBarrier& b = barrier_;
    if (b.arrived == 0) {
      b.site = site;
      b.any = 0;
    } else if (!(b.site == site)) {
      abandon(self, thread_name(*self) + " reaches " + where(site) + " while " +
                        thread_name(first_waiting(b.site)) + " waits at " + where(b.site));
    }
    self->wait = Wait::barrier;
    self->site = site;
    b.any |= predicate;
    if (++b.arrived == threads_) {
      b.result = reduce_or ? b.any : 0;
      b.arrived = 0;
      for (Fiber& f : fibers_) release(f);
      new_interval();
    }
    yield_from(self);
    return b.result;
  }

  uint64_t shuffle_xor(unsigned mask, uint64_t value, int lane_mask, int width,
                       const Site& site) {
    Fiber* self = current_;
    const unsigned lane = self->rank % 32;
    WarpShuffle& w = warps_[self->rank / 32];
    if (!(mask >> lane & 1u))
      abandon(self, thread_name(*self) + " calls " + where(site) + " outside its mask");
    if (mask & ~w.lanes)
      abandon(self, thread_name(*self) + " names lanes beyond the block in " + where(site));
    if (w.arrived == 0) {
      w.mask = mask;
      w.site = site;
    } else if (!(w.site == site) || w.mask != mask) {
      abandon(self, thread_name(*self) + " reaches " + where(site) +
                        " while lanes of its warp wait at " + where(w.site) +
                        (w.mask != mask ? " with another mask" : ""));
    }
    self->wait = Wait::shuffle;
    self->site = site;
    w.in[lane] = value;
    w.lane_mask[lane] = lane_mask;
    w.width[lane] = width > 0 && width <= 32 ? width : 32;
    if (++w.arrived == static_cast<unsigned>(__builtin_popcount(mask))) {
      for (unsigned l = 0; l < 32; ++l) {
        if (!(mask >> l & 1u)) continue;
        const unsigned seg = static_cast<unsigned>(w.width[l]);
        unsigned src = l ^ static_cast<unsigned>(w.lane_mask[l]);
        if (src / seg != l / seg || src >= 32) src = l;
        w.out[l] = (mask >> src & 1u) ? w.in[src] : 0xBADC0FFEE0DDF00Dull;
      }
      w.arrived = 0;
      const unsigned first = self->rank / 32 * 32;
      for (unsigned l = 0; l < 32; ++l)
        if (mask >> l & 1u) release(fibers_[first + l]);
    }
    yield_from(self);
    return w.out[lane];
  }

  void yield() {
    Fiber* self = current_;
    yielded_.push_back(self->rank);
    yield_from(self);
  }

 private:
  static void start(void* arg) {
    Block* b = static_cast<Block*>(arg);
    Fiber* self = b->current_;
    try {
      b->body_();
    } catch (...) {
      if (!b->error_) b->error_ = std::current_exception();
    }
    self->wait = Wait::returned;
    --b->live_;
    if (b->error_) switch_context(&self->context, &b->main_);
    b->yield_from(self);
    std::abort();  // a returned fiber is never resumed
  }

  void release(Fiber& f) {
    f.wait = Wait::none;
    ready_[f.rank / 32].push_back(f.rank);
    ++ready_count_;
  }

  uint32_t draw(uint32_t bound) {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<uint32_t>((rng_ >> 32) * bound >> 32);
  }

  // Order of the next barrier interval: the warps in a random order, and either run one
  // after the other in that order (so that one warp runs ahead of another, as warps do on a
  // GPU) or interleaved at random, one fiber at a time, chosen anew every interval.
  void new_interval() {
    for (size_t i = order_.size(); i > 1; --i) std::swap(order_[i - 1], order_[draw(i)]);
    warp_by_warp_ = draw(2) == 0;
    cursor_ = 0;
  }

  // The next fiber to run, a random one of the chosen warp's ready ones; a fiber that paused
  // in __nanosleep only when no other may run; null when none may run.
  Fiber* pick() {
    if (ready_count_ == 0) {
      if (yielded_.empty()) return nullptr;
      const size_t k = draw(static_cast<uint32_t>(yielded_.size()));
      const unsigned r = yielded_[k];
      yielded_[k] = yielded_.back();
      yielded_.pop_back();
      return &fibers_[r];
    }
    const size_t warps = order_.size();
    size_t at = warp_by_warp_ ? cursor_ : draw(static_cast<uint32_t>(warps));
    while (ready_[order_[at]].empty()) at = at + 1 < warps ? at + 1 : 0;
    if (warp_by_warp_) cursor_ = at;
    std::vector<unsigned>& lanes = ready_[order_[at]];
    const size_t k = draw(static_cast<uint32_t>(lanes.size()));
    const unsigned r = lanes[k];
    lanes[k] = lanes.back();
    lanes.pop_back();
    --ready_count_;
    return &fibers_[r];
  }

  void enter(Fiber* f) {
    current_ = f;
    detail::thread_index = f->index;
  }

  // Runs another fiber until this one may run again (at once when it is drawn itself); to
  // the block's host thread when no fiber may run.
  void yield_from(Fiber* self) {
    Fiber* next = pick();
    if (next == self) {
      enter(self);
      return;
    }
    if (next == nullptr) {
      current_ = nullptr;
      switch_context(&self->context, &main_);
    } else {
      enter(next);
      switch_context(&self->context, &next->context);
    }
  }

  // Ends the block at once: the host thread reports message.
  [[noreturn]] void abandon(Fiber* self, const std::string& message) {
    fatal_ = message;
    switch_context(&self->context, &main_);
    std::abort();
  }

  [[noreturn]] void die(const std::string& message) const {
    const std::string text = "Error: kernel " + std::string(kernel_) + ", block " +
                             index_text(context_.blockIdx, context_.gridDim.y == 1 &&
                                                               context_.gridDim.z == 1) +
                             ": " + message + ".\n";
    if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
    }
    std::_Exit(1);
  }

  std::string thread_name(const Fiber& f) const {
    const dim3 d = context_.blockDim;
    return "thread " + index_text(dim3(f.index.x, f.index.y, f.index.z), d.y == 1 && d.z == 1);
  }

  const Fiber& first_waiting(const Site& site) const {
    for (const Fiber& f : fibers_)
      if (f.wait != Wait::none && f.wait != Wait::returned && f.site == site) return f;
    return fibers_[0];
  }

  std::string state_of(const Fiber& f) const {
    if (f.wait == Wait::returned) return "it has returned";
    return "it waits at " + where(f.site);
  }

  // No fiber may run, yet some have not returned: a collective that cannot complete. A
  // shuffle waiting for a lane is named first (the block barrier then waits for the shuffle's
  // lanes in turn).
  std::string stall_message() const {
    for (size_t w = 0; w < warps_.size(); ++w) {
      const WarpShuffle& s = warps_[w];
      if (s.arrived == 0) continue;
      for (unsigned l = 0; l < 32; ++l) {
        const Fiber& f = fibers_[w * 32 + l];
        if ((s.mask >> l & 1u) && !(f.wait == Wait::shuffle && f.site == s.site))
          return thread_name(f) + " does not reach " + where(s.site) + " (" + state_of(f) + ")";
      }
    }
    if (barrier_.arrived > 0) {
      for (const Fiber& f : fibers_)
        if (!(f.wait == Wait::barrier && f.site == barrier_.site))
          return thread_name(f) + " does not reach " + where(barrier_.site) + " (" + state_of(f) +
                 ")";
    }
    return "its threads wait for each other";
  }

  void record_stack_use() const {
    size_t most = 0;
    for (unsigned r = 0; r < threads_; ++r) most = std::max(most, stacks_.used(r));
    size_t seen = deepest.load();
    while (most > seen && !deepest.compare_exchange_weak(seen, most)) {
    }
  }

  static thread_local Block* running_;

  const char* kernel_;
  const std::function<void()>& body_;
  const BlockContext& context_;
  const unsigned threads_;
  Stacks stacks_;
  std::vector<Fiber> fibers_;
  std::vector<WarpShuffle> warps_;
  std::vector<std::vector<unsigned>> ready_ =
      std::vector<std::vector<unsigned>>(warps_.size());  // per warp
  size_t ready_count_ = 0;
  std::vector<unsigned> yielded_;  // paused in __nanosleep
  std::vector<unsigned> order_;    // of the warps in this barrier interval
  bool warp_by_warp_ = false;
  size_t cursor_ = 0;  // warp_by_warp_: the first warp of order_ that may have ready fibers
  BlockBarrier barrier_;
  Context main_;
  Fiber* current_ = nullptr;
  unsigned live_ = threads_;
  uint64_t rng_ = 1;
  std::exception_ptr error_;
  std::string fatal_;
};

thread_local Block* Block::running_ = nullptr;

Block& running_block(const char* what) {
  Block* b = Block::running();
  if (b == nullptr) {
    const std::string text = std::string("Error: ") + what + " outside a SIMT kernel.\n";
    if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
    }
    std::_Exit(1);
  }
  return *b;
}

}  // namespace

cudaError_t launch(cudaStream_t stream, dim3 grid, dim3 block, const char* name,
                   std::function<void()> kernel) {
  if (!kernel) return cpudev::launch_on_own_threads(stream, grid, block, nullptr);
  auto body = std::make_shared<const std::function<void()>>(std::move(kernel));
  return cpudev::launch_on_own_threads(stream, grid, block,
                                       [body, name] { Block(name, *body).run(); });
}

void set_seed(uint64_t s) { order_seed.store(s ? s : 1); }

uint64_t seed() {
  uint64_t s = order_seed.load();
  if (s == 0) {
    const char* env = std::getenv("VEXA_SIMT_SEED");
    const uint64_t parsed = env ? std::strtoull(env, nullptr, 10) : 0;
    uint64_t expected = 0;
    order_seed.compare_exchange_strong(expected, parsed ? parsed : 1);
    s = order_seed.load();
  }
  return s;
}

size_t stack_bytes() { return STACK_BYTES; }
size_t deepest_stack() { return deepest.load(); }

namespace detail {

int block_barrier(bool reduce_or, int predicate, const char* file, int line) {
  const char* what = reduce_or ? "__syncthreads_or" : "__syncthreads";
  return running_block(what).barrier(reduce_or, predicate, Site{what, file, line});
}

uint64_t warp_shuffle_xor(unsigned mask, uint64_t value, int lane_mask, int width,
                          const char* file, int line) {
  static constexpr const char* what = "__shfl_xor_sync";
  return running_block(what).shuffle_xor(mask, value, lane_mask, width, Site{what, file, line});
}

void fiber_yield() { running_block("__nanosleep").yield(); }

void host_pause(unsigned ns) {
  if (ns < 1000)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

void assumption_failed(const char* condition, const char* file, int line) {
  const std::string text = "Error: assumption " + std::string(condition) + " fails at " +
                           basename_of(file) + ":" + std::to_string(line) + ".\n";
  if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
  }
  std::_Exit(1);
}

}  // namespace detail

}  // namespace cpudev::simt
