// The island's solution pool: ranking, victim choice and the ten generators.
#include "engine/islands/pool.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/band/messages.h"
#include "engine/islands/island.h"
#include "engine/islands/schedule.h"
#include "engine/records/names.h"
#include "engine/solve/global_vars.h"

namespace BAND_NS {

namespace {

// Draws after which an OR (AND) of consecutive draws can no longer change: each bit of
// xor_shift's output follows a maximal-length sequence of degree 64, which holds no run of 64
// zeros and no run of 65 ones.
constexpr int POOL_OR_DRAWS_MAX = 64;
constexpr int POOL_AND_DRAWS_MAX = 65;

}  // namespace

SOLPOOL::SOLPOOL(int size) : pool_size(size), pool(new INST_t[size]), order(new int32_t[size]) {
  for (int r = 0; r < size; ++r) {
    pool[r] = default_record();
    order[r] = r;
  }
}

SOLPOOL::~SOLPOOL() {
  delete[] pool;
  delete[] order;
}

void SOLPOOL::init(INST_t& send_record, INST_t& recv_record) {
  target = &send_record;
  result = &recv_record;
}

uint64_t SOLPOOL::draw() {
  state = xor_shift(state);
  return state;
}

uint64_t SOLPOOL::orOfDraws(int count) {
  const int draws = count < POOL_OR_DRAWS_MAX ? count : POOL_OR_DRAWS_MAX;
  uint64_t word = 0;
  for (int c = 0; c < draws; ++c) word |= draw();
  return word;
}

uint64_t SOLPOOL::andOfDraws(int count) {
  const int draws = count < POOL_AND_DRAWS_MAX ? count : POOL_AND_DRAWS_MAX;
  uint64_t word = ~uint64_t{0};
  for (int c = 0; c < draws; ++c) word &= draw();
  return word;
}

void SOLPOOL::randomInit(int) {
  const int and_draws = gv->init_and_draws;
  std::lock_guard<std::mutex> lock(members_mtx);
  for (int i = 0; i < pool_size; ++i) {
    INST_t& m = pool[i];
    std::memset(&m, 0, sizeof m);
    m.tts = -1000000000;
    for (int w = 0; w < WORDS; ++w) {
      const uint64_t word = draw();
      m.bits[w] = word & andOfDraws(and_draws);
    }
    m.energy = INT64_MAX;
    m.instance = GEN_RANDOM;
    m.algorithm = -1;
    m.flag = gv->inst_flag;
  }
}

int SOLPOOL::selIdx() {
  const float u = static_cast<float>(draw() & 0xFFFF) / 65536.0f;
  const float cube = (u * u) * u;
  const int r = static_cast<int>(cube * static_cast<float>(pool_size));
  return order[r];
}

int8_t SOLPOOL::selAlgorithm() {
  if (gv->fix_algorithm != -1) return gv->fix_algorithm;
  if (draw() % 20 != 0) {
    const int8_t a = pool[draw() % static_cast<uint64_t>(pool_size)].algorithm;
    if (a != -1) return a;
  }
  return static_cast<int8_t>(draw() % RULES);
}

int8_t SOLPOOL::selInst() {
  if (gv->fix_instance != -1) return gv->fix_instance;
  if (draw() % 20 == 0) {
    const int r = static_cast<int>(draw() % GENERATORS);
    if (r < GEN_HINT) return static_cast<int8_t>(r);
    if (r == GEN_ALL_BEST) {
      int64_t deadline;
      {
        std::lock_guard<std::mutex> lock(restart_mtx);
        deadline = gv->restart_schedule->nobest_deadline;
      }
      if (static_cast<double>(deadline - now_ns()) / 1e9 < 0) return GEN_ALL_BEST;
    } else {
      bool enabled;
      {
        std::lock_guard<std::mutex> lock(GLOBAL_VARS::callback_mutex);
        enabled = gv->callback != nullptr && gv->callback->impl->hint_enabled;
      }
      if (enabled) return GEN_HINT;
    }
  }
  const int8_t label = pool[draw() % static_cast<uint64_t>(pool_size)].instance;
  if (label != GEN_RANDOM) return label;
  // One of the eight generators before GEN_HINT.
  return static_cast<int8_t>(draw() & 7);
}

void SOLPOOL::random(unsigned char g) {
  for (int w = 0; w < WORDS; ++w) target->bits[w] = draw();
  target->instance = static_cast<int8_t>(g);
}

void SOLPOOL::best(unsigned char g) {
  *target = pool[order[0]];
  target->instance = static_cast<int8_t>(g);
}

void SOLPOOL::best(unsigned char g, INST_t& record) {
  *target = record;
  target->instance = static_cast<int8_t>(g);
}

void SOLPOOL::mutation(unsigned char g) {
  const INST_t& parent = pool[selIdx()];
  for (int w = 0; w < WORDS; ++w) {
    const uint64_t flips = draw() & draw() & draw() & draw();
    target->bits[w] = parent.bits[w] ^ flips;
  }
  target->instance = static_cast<int8_t>(g);
}

void SOLPOOL::cross(unsigned char g) {
  const INST_t& a = pool[selIdx()];
  const INST_t& b = pool[selIdx()];
  const int further = gv->cross_draws - 1;
  for (int w = 0; w < WORDS; ++w) {
    const uint64_t first = draw();
    const uint64_t m = first & andOfDraws(further);
    target->bits[w] = (a.bits[w] & m) | (b.bits[w] & ~m);
  }
  target->instance = static_cast<int8_t>(g);
}

void SOLPOOL::copyMember(int index, uint64_t* words) const {
  std::lock_guard<std::mutex> lock(members_mtx);
  std::memcpy(words, pool[index].bits, sizeof(uint64_t) * WORDS);
}

void SOLPOOL::cross(unsigned char g, SOLPOOL& other) {
  const INST_t& a = pool[selIdx()];
  // The other island's thread may be rewriting its members: take a snapshot of B under its
  // lock (this pool's own members are written only by this thread).
  uint64_t b[WORDS];
  other.copyMember(selIdx(), b);
  const int further = gv->cross_draws - 1;
  for (int w = 0; w < WORDS; ++w) {
    const uint64_t first = draw();
    const uint64_t m = first & andOfDraws(further);
    target->bits[w] = (a.bits[w] & m) | (b[w] & ~m);
  }
  target->instance = static_cast<int8_t>(g);
}

// inst_zero <= 0 clears every word: the OR of no draws is 0.
void SOLPOOL::zero(unsigned char g) {
  const int k = gv->inst_zero;
  for (int w = 0; w < WORDS; ++w) target->bits[w] &= orOfDraws(k);
  target->instance = static_cast<int8_t>(g);
}

// inst_one <= 0 sets every word: the AND of no draws is all ones.
void SOLPOOL::one(unsigned char g) {
  const int k = gv->inst_one;
  for (int w = 0; w < WORDS; ++w) target->bits[w] |= andOfDraws(k);
  target->instance = static_cast<int8_t>(g);
}

void SOLPOOL::intervalZero(unsigned char g) {
  const INST_t& parent = pool[selIdx()];
  for (int w = 0; w < WORDS; ++w) target->bits[w] = parent.bits[w] & draw();
  target->instance = static_cast<int8_t>(g);
}

// Each bit comes from R with probability 2^b for -9 <= b <= -1 (mask = AND of |b| draws) and
// 1 - 2^-(b+1) for 0 <= b <= 9 (mask = OR of b+1 draws), so the preference for R grows
// steadily from -10 (never) to 10 (always).
void SOLPOOL::mixWith(const INST_t& R, unsigned char g) {
  const INST_t& q = draw() % 20 == 0 ? R : pool[selIdx()];
  const int b = gv->best_priority;
  for (int w = 0; w < WORDS; ++w) {
    uint64_t m;
    if (b >= 10) {
      m = ~uint64_t{0};
    } else if (b <= -10) {
      m = 0;
    } else if (b < 0) {
      m = andOfDraws(-b);
    } else {
      m = orOfDraws(b + 1);
    }
    target->bits[w] = (R.bits[w] & m) | (q.bits[w] & ~m);
  }
  target->instance = static_cast<int8_t>(g);
}

void SOLPOOL::hint(unsigned char g) {
  std::lock_guard<std::mutex> lock(GLOBAL_VARS::callback_mutex);
  mixWith(gv->allisland->hint, g);
}

void SOLPOOL::allbest(unsigned char g) {
  std::lock_guard<std::mutex> lock(ISLAND::allbest_mtx);
  mixWith(*gv->allisland->best, g);
}

void SOLPOOL::rotate(int start, int last) {
  if (start >= last) return;
  const int32_t saved = order[last];
  std::memmove(order + start + 1, order + start, sizeof(int32_t) * (last - start));
  order[start] = saved;
}

namespace {

// Whether a and b differ in at most limit bits. Counting stops once they differ in more, so a
// victim search over members far from the result reads little more than one word of each.
bool pool_within(const INST_t& a, const INST_t& b, int limit) {
  int d = 0;
  for (int w = 0; w < WORDS; ++w) {
    d += __builtin_popcountll(a.bits[w] ^ b.bits[w]);
    if (d > limit) return false;
  }
  return true;
}

}  // namespace

void SOLPOOL::insert() {
  const int64_t e = result->energy;
  // Energies never decrease along the ranks, so the first rank at or above e is found by
  // bisection.
  const int32_t* first_not_below = std::partition_point(
      order, order + pool_size, [&](int32_t index) { return pool[index].energy < e; });
  const int k = static_cast<int>(first_not_below - order);
  if (k == pool_size) return;
  int victim = k;
  const int proximity = gv->solution_proximity;
  for (int j = pool_size - 1; j > k; --j) {
    if (pool_within(pool[order[j]], *result, proximity)) {
      victim = j;
      break;
    }
  }
  rotate(k, victim);
  {
    std::lock_guard<std::mutex> lock(members_mtx);
    pool[order[k]] = *result;
  }
  if (result->instance == GEN_MUTATION && (result->param < param_min || result->param > param_max))
    error_exit("Unexpected error in PARAM (" + std::to_string(result->param) + ")");
}

}  // namespace BAND_NS
