// The CPU's gain buckets against a plain scan of the same gains and marks, as positions change
// gain and side at random: the best allowed move, CyclicMin's window and PositiveMin's count and
// draw, with and without bans.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

#include "engine/device/cpu/gain_buckets.cuh"

namespace {

using namespace BAND_NS;

struct Scene {
  int n;
  int32_t lo, span;
  SearchState s;
  GainBuckets m;
  bool tabu(int q) const { return s.tabu.mask(q) != 0; }
  bool in_play(int q) const { return q < N && !s.frozen.mask(q); }
};

// The best position of the side by a scan: the smallest gain below `below`, the lowest on a
// tie, bans left out.
int scan_best(const Scene& c, bool tabu, int64_t below, const Bans& bans) {
  int best = -1;
  for (int q = 0; q < N; ++q) {
    if (!c.in_play(q) || c.tabu(q) != tabu || bans.mask(q) || c.s.gain[q] >= below) continue;
    if (best < 0 || c.s.gain[q] < c.s.gain[best]) best = q;
  }
  return best;
}

int gain_or_none(const Scene& c, int q) { return q < 0 ? INT32_MAX : c.s.gain[q]; }

TEST(GainBuckets, ChooseAsAScanOfTheGainsAndMarks) {
  std::mt19937_64 rng(5);
  auto c = std::make_unique<Scene>();
  c->n = N - 5;
  c->lo = -7;
  c->span = 15;
  auto draw_gain = [&] { return c->lo + static_cast<int32_t>(rng() % c->span); };
  for (int q = 0; q < N; ++q) {
    const bool frozen = var_of(q) >= c->n;
    c->s.frozen.m[q] = frozen ? -1 : 0;
    c->s.tabu.m[q] = frozen || rng() % 4 == 0 ? -1 : 0;
    c->s.gain[q] = frozen ? 0 : draw_gain();
  }
  SparseRows rows{};
  rows.gain_lo = c->lo;
  rows.gain_span = c->span;
  c->m.rebuild(c->s, rows);
  for (int step = 0; step < 3000; ++step) {
    // A few positions move, as a flip moves its neighbours, itself and the released one.
    for (int k = 0; k < 3; ++k) {
      const int q = static_cast<int>(rng() % N);
      if (!c->in_play(q)) continue;
      const int32_t g0 = c->s.gain[q];
      const bool t0 = c->tabu(q);
      c->s.gain[q] = rng() % 3 == 0 ? g0 : draw_gain();
      if (rng() % 3 == 0) c->s.tabu.m[q] = ~c->s.tabu.m[q];
      c->m.changed<true>(q, g0, t0, c->s.gain[q], c->tabu(q));
    }
    const Bans bans = step % 2 ? Bans{static_cast<int>(rng() % N), static_cast<int>(rng() % N),
                                      scan_best(*c, false, INT64_MAX, Bans{-1, -1, -1})}
                               : Bans{-1, -1, -1};
    const int32_t threshold = c->lo + static_cast<int32_t>(rng() % (c->span + 1));
    SCOPED_TRACE("step " + std::to_string(step));

    const int f = scan_best(*c, false, INT64_MAX, bans), t = scan_best(*c, true, threshold, bans);
    const bool tabu_wins = gain_or_none(*c, t) < gain_or_none(*c, f) ||
                           (t >= 0 && f >= 0 && c->s.gain[t] == c->s.gain[f] && t < f);
    EXPECT_EQ(c->m.best_allowed(threshold, bans).pos, tabu_wins ? t : f);

    Step st{};
    st.window_len = N / 4;
    st.window_start = static_cast<int>(rng() % N);
    int inside = -1;
    for (int d = 0; d < st.window_len; ++d) {
      const int q = (st.window_start + d) % N;
      if (!c->in_play(q) || c->tabu(q) || bans.mask(q)) continue;
      if (inside < 0 || c->s.gain[q] < c->s.gain[inside] ||
          (c->s.gain[q] == c->s.gain[inside] && q < inside))
        inside = q;
    }
    EXPECT_EQ(c->m.window_best(st, bans).pos, inside);

    // PositiveMin's candidates on each side: every one drawn exactly once.
    for (int side = 0; side < 2; ++side) {
      const int64_t below = side ? threshold : 0;
      std::set<int> expected, drawn;
      for (int q = 0; q < N; ++q)
        if (c->in_play(q) && c->tabu(q) == (side == 1) && !bans.mask(q) && c->s.gain[q] < below)
          expected.insert(q);
      const int64_t count = c->m.count_below(side, below, c->s, bans);
      ASSERT_EQ(count, static_cast<int64_t>(expected.size()));
      for (int64_t i = 0; i < count; ++i) drawn.insert(c->m.nth_below(side, below, i, bans));
      EXPECT_EQ(drawn, expected);
    }
  }
}

}  // namespace
