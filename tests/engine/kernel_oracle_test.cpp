// The CPU build's kernel as the oracle of the GPU branch: for the same hand-outs, seeds and one
// block, the kernel unit's CPU branch and its GPU branch make the same moves, flip by flip, so
// every result has the same bits, energy, flips, new-best level and overflow bit, and the
// search is tuned alike (the index's sparse, thin and wide flags). Where PositiveMin's and
// RandomMin's draws differ by design (the CPU's chunk minima and gain buckets draw by the
// step's salt), every search of both reaches the brute-force optimum of a small model.
//
// This source is compiled twice per band in the SIMT build: against the CPU branch
// (KernelOracleRecord: runs the cases and writes their results into a records file of the
// build tree, a ctest fixture) and against the GPU branch run by fibers (KernelOracle: runs the
// same cases and compares with the records, naming the first case, hand-out and field that
// differ). The CPU build runs the recorder alone, for its own checks of every case.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/device/moves.cuh"
#include "engine/device/row_survey.cuh"
#include "tests/engine/kernel_host.h"
#include "tests/engine/row_index_probe.h"

#ifndef VEXA_ORACLE_RECORDS
#error "VEXA_ORACLE_RECORDS must name the directory of the records"
#endif

namespace {

using namespace kernel_test;

#ifdef VEXA_GPU
constexpr bool RECORDING = false;
#define ORACLE_SUITE KernelOracle
#else
constexpr bool RECORDING = true;
#define ORACLE_SUITE KernelOracleRecord
#endif

constexpr const char* RULE_NAMES[] = {"MaxMin", "PositiveMin", "CyclicMin", "RandomMin",
                                      "TwoNeighbor"};

enum Weights : int {
  UNIFORM,   // dense: every weight in -largest .. largest
  POSITIVE,  // dense: every weight in largest / 2 .. largest
  GRAPH,     // a Max-Cut model of a random graph, edge weights +-(1 .. largest)
  DOMINANT,  // GRAPH's couplings, each diagonal of either sign beyond its row's other weights
};

// A model and the layouts the two devices must choose for it.
struct Model {
  const char* name;
  Weights weights;
  int n;
  int degree;       // GRAPH: about this many edges per vertex
  int extra;        // GRAPH: edges of weight +-1 added to them
  int64_t largest;
  RowLayout cpu, gpu;
  bool wide;        // some row's absolute weights sum beyond INT32_MAX (gains checked)
  bool overflows;   // some result of a case reports an overflow
  size_t heap;      // the device heap at the launch
};

// What a case must hold between the two builds.
enum Holds : int {
  SAME_MOVES,  // every field of every result
  OPTIMUM,     // every result of both at the brute-force minimum
};

struct Case {
  Model model;
  int rule;
  bool hashing;
  Holds holds;
  int32_t batch;
  int hand_outs;
  std::string name;
  int32_t tabu_cycles = 8;
};

uint64_t seed_of(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The SIMT build runs a GPU thread at a time, a millisecond or more per flip in the bands beyond
// 1024: there the hand-outs are shorter and fewer, and PositiveMin and RandomMin search with
// the visited table only.
constexpr bool LARGE = N > 1024;
constexpr int32_t BATCH = LARGE ? 40 : 100;
constexpr int HAND_OUTS = LARGE ? 3 : 4;

void add(std::vector<Case>& cases, const Model& m, std::vector<int> rules,
         std::vector<bool> hashing, Holds holds = SAME_MOVES, int32_t batch = BATCH,
         int hand_outs = HAND_OUTS) {
  for (int rule : rules)
    for (bool h : hashing)
      cases.push_back(Case{m, rule, h, holds, batch, hand_outs,
                           std::string(m.name) + "." + RULE_NAMES[rule] +
                               (h ? ".hash" : ".nohash")});
}

// Cases of m under the extreme tabu_cycles: no tabu at all, and tenures up to their cap (n / 3).
void add_tenures(std::vector<Case>& cases, const Model& m, std::vector<int> rules) {
  for (int32_t tabu_cycles : {0, 255}) {
    const size_t first = cases.size();
    add(cases, m, rules, {true});
    for (size_t i = first; i < cases.size(); ++i) {
      cases[i].tabu_cycles = tabu_cycles;
      cases[i].name += ".tabu" + std::to_string(tabu_cycles);
    }
  }
}

const std::vector<int> ALL_RULES = {MAX_MIN, POSITIVE_MIN, CYCLIC_MIN, RANDOM_MIN, TWO_NEIGHBOR};
// The rules whose draws the CPU's chunk minima and gain buckets do not change.
const std::vector<int> RANKED_RULES = {MAX_MIN, CYCLIC_MIN, TWO_NEIGHBOR};
const std::vector<bool> BOTH = {false, true};
const std::vector<bool> HASHED = {true};
const std::vector<bool> DRAWN = LARGE ? HASHED : BOTH;  // PositiveMin's and RandomMin's

// Layout switch points (layout_for, cpu/ and gpu/search_parts.cuh), in nonzeros per row: the GPU indexes
// rows of at most 4 P; the CPU below 0.07 N (n < 1400), and chooses through the chunk minima
// below N / 50, through the gain buckets where the gains take few values.

// Dense rows on both devices: n near N in the small bands; 1301 in the large ones (the CPU
// reads a dense model of fewer than about 0.07 N variables through its index).
std::vector<Case> dense_cases() {
  const int n = N == 64 ? 60 : (N == 1024 ? 1021 : 1301);
  const Model dense{"dense", UNIFORM, n, 0, 0, 100, DENSE, DENSE, false, false, SIZE_MAX};
  const Model wide{"wide", UNIFORM, n, 0, 0, 1 << 27, DENSE, DENSE, true, false, SIZE_MAX};
  const Model over{"overflowing", POSITIVE, n, 0, 0, 1 << 27, DENSE, DENSE, true, true, SIZE_MAX};
  std::vector<Case> cases;
  add(cases, dense, RANKED_RULES, BOTH);
  add(cases, dense, {POSITIVE_MIN, RANDOM_MIN}, DRAWN);
  if (!LARGE) add_tenures(cases, dense, {MAX_MIN, TWO_NEIGHBOR});
  add(cases, wide, {MAX_MIN}, HASHED);
  if (!LARGE) add(cases, over, {MAX_MIN}, HASHED);
  if (N == 64) {  // runs beyond the CPU's trail of flips since the best (2048)
    const Model trail{"trail", UNIFORM, n, 0, 0, 100, DENSE, DENSE, false, false, SIZE_MAX};
    add(cases, trail, {MAX_MIN, TWO_NEIGHBOR}, HASHED, SAME_MOVES, 1000, 2);
  }
  return cases;
}

// Rows that the GPU reads through its index. Band 64: the CPU sweeps every position on degrees
// 2 to 4, and chooses through its summaries on degree 1. Larger bands: the CPU always chooses
// through its summaries here.
std::vector<Case> sparse_cases() {
  std::vector<Case> cases;
  if (N == 64) {
    const Model thin{"thin", GRAPH, 60, 3, 0, 1, SPARSE, SPARSE, false, false, SIZE_MAX};
    const Model index{"index", GRAPH, 60, 4, 0, 100, SPARSE, SPARSE, false, false, SIZE_MAX};
    add(cases, thin, ALL_RULES, BOTH);
    add(cases, index, ALL_RULES, BOTH);
  }
  const int n = N == 64 ? 60 : (N == 1024 ? 1021 : 301);
  const int chunk_degree = N == 64 ? 1 : (N == 1024 ? 12 : 20);
  const int bucket_degree = N == 64 ? 1 : 2;
  const Model buckets{"buckets", GRAPH, n, bucket_degree, 0, 1, SPARSE_BUCKETS, SPARSE,
                      false, false, SIZE_MAX};
  const Model chunks{"chunks", GRAPH, n, chunk_degree, 0, 100, SPARSE_CHUNKS, SPARSE,
                     false, false, SIZE_MAX};
  const Model wide{"wide", GRAPH, n, 4, 0, 1 << 28, N == 64 ? SPARSE : SPARSE_CHUNKS, SPARSE,
                   true, false, SIZE_MAX};
  add(cases, buckets, RANKED_RULES, BOTH);
  if (!LARGE) add_tenures(cases, buckets, {MAX_MIN, TWO_NEIGHBOR});
  add(cases, chunks, RANKED_RULES, BOTH);
  add(cases, wide, {MAX_MIN}, HASHED);
  return cases;
}

// Rows that the CPU reads through its index and the GPU as dense rows: the search must be tuned
// alike all the same. And rows that neither reads through an index, the heap holding only its
// set-up record, tuned for sparse rows on both.
std::vector<Case> apart_cases() {
  std::vector<Case> cases;
  if (N == 64) {
    const Model apart{"apart", GRAPH, 60, 4, 12, 1, SPARSE, DENSE, false, false, SIZE_MAX};
    add(cases, apart, ALL_RULES, BOTH);
  } else if (N == 1024) {
    const Model apart{"apart", GRAPH, 1021, 30, 0, 1, SPARSE, DENSE, false, false, SIZE_MAX};
    add(cases, apart, ALL_RULES, BOTH);
  } else {
    const Model apart{"apart", UNIFORM, 401, 0, 0, 100, SPARSE, DENSE, false, false, SIZE_MAX};
    const Model chunks{"chunks_apart", GRAPH, 301, 100, 0, 100, SPARSE_CHUNKS, DENSE,
                       false, false, SIZE_MAX};
    add(cases, apart, ALL_RULES, DRAWN);
    add(cases, chunks, {MAX_MIN}, HASHED);
  }
  const int n = N == 64 ? 60 : 301;
  const Model held{"unindexed", GRAPH, n, 2, 0, 1, DENSE, DENSE, false, false,
                   record_only_heap(n)};
  add(cases, held, {MAX_MIN, TWO_NEIGHBOR}, HASHED);
  return cases;
}

// PositiveMin and RandomMin where the CPU draws through its summaries, on models whose every
// variable has one better value whatever the others are (its diagonal outweighs the rest of its
// row): the one local minimum is the optimum, and every descent reaches it. PositiveMin's
// descent flips each variable at its worse value once, at most n flips, as an improving move
// is never tabu before it is made; RandomMin's steepest steps descend to it between its
// random steps, whose moves, when they make a variable worse, are taken back by aspiration or
// when their tenure ends. (On a small model of other weights a search of either rule, or of
// MaxMin, may stay away from the optimum for a whole hand-out.) Weights up to 20 keep the gains
// within the gain buckets; up to 100, beyond them (the chunk minima).
std::vector<Case> draw_cases() {
  const int degree = N == 64 ? 1 : 3;
  const Model buckets{"small_buckets", DOMINANT, 20, degree, 0, 20, SPARSE_BUCKETS, SPARSE,
                      false, false, SIZE_MAX};
  const Model chunks{"small_chunks", DOMINANT, 20, degree, 0, 100, SPARSE_CHUNKS, SPARSE,
                     false, false, SIZE_MAX};
  std::vector<Case> cases;
  for (const Model& m : {buckets, chunks})
    add(cases, m, {POSITIVE_MIN, RANDOM_MIN}, BOTH, OPTIMUM, 100, LARGE ? 4 : 6);
  return cases;
}

Dense model_of(const Model& m) {
  std::mt19937_64 rng(seed_of(m.name) ^ static_cast<uint64_t>(m.n));
  if (m.weights == UNIFORM) return random_dense(m.n, -m.largest, m.largest, rng);
  if (m.weights == POSITIVE) return random_dense(m.n, m.largest / 2, m.largest, rng);
  Dense d = random_graph(m.n, m.degree, rng, m.weights == DOMINANT ? 1 : m.largest);
  for (int added = 0; added < m.extra;) {
    const int i = static_cast<int>(rng() % m.n), j = static_cast<int>(rng() % m.n);
    if (i == j || d.at(i, j) != 0) continue;
    const int64_t w = rng() & 1 ? 1 : -1;
    d.set(i, j, 2 * w);
    d.at(i, i) -= w;
    d.at(j, j) -= w;
    ++added;
  }
  for (int k = 0; m.weights == DOMINANT && k < m.n; ++k) {
    int64_t row = 0;
    for (int j = 0; j < m.n; ++j) row += j == k ? 0 : std::abs(d.at(k, j));
    const int64_t beyond = row + 1 + static_cast<int64_t>(rng() % m.largest);
    d.at(k, k) = rng() & 1 ? beyond : -beyond;
  }
  return d;
}

// How the running kernel reads and tunes for the rows (read once its index is ready).
struct View {
  int layout = DENSE, sparse = 0, thin = 0, wide = 1;
};

View view_of(KernelHost& host) {
  const std::optional<RowIndex> x = row_index_of(host);
  if (!x) return View{};
  return View{x->layout, x->sparse, x->thin, x->wide};
}

struct Result {
  int64_t energy;
  int32_t flips;
  int param, overflow;
  std::vector<uint64_t> bits;
};

struct Run {
  View view;
  std::vector<Result> results;
};

// The i-th start of a case's stream: random bits, then the last result with a few flips, the
// last result itself, random bits again, ... (near starts let the CPU begin from its last
// search, warm_start).
std::vector<uint64_t> start_of(int i, const std::vector<uint64_t>& last, int n,
                               std::mt19937_64& rng) {
  if (i % 3 == 0) return random_bits(n, rng);
  std::vector<uint64_t> start = last;
  for (int k = 0; i % 3 == 1 && k < 3; ++k) {
    const int v = static_cast<int>(rng() % n);
    start[v >> 6] ^= uint64_t{1} << (v & 63);
  }
  return start;
}

// Runs case c's stream of hand-outs through one block of a fresh launch on host, checking every
// result's energy against the model (unless the result reports an overflow).
Run run_case(KernelHost& host, const Dense& d, const Case& c) {
  Run run;
  EXPECT_TRUE(host.reset(GPU_PARAMS{c.tabu_cycles, c.hashing}));
  EXPECT_EQ(host.launch(), cudaSuccess);
  std::mt19937_64 rng(seed_of(c.name));
  std::vector<uint64_t> last;
  for (int i = 0; i < c.hand_outs; ++i) {
    const std::vector<uint64_t> start = start_of(i, last, d.n, rng);
    host.publish(0, hand_out(start, c.rule, 0, i, c.batch, c.batch / 4));
    INST_t r;
    if (!host.fetch(0, r)) {
      ADD_FAILURE() << c.name << ": no result for hand-out " << i;
      break;
    }
    if (i == 0) run.view = view_of(host);
    if ((r.overflow & 1) == 0) {
      EXPECT_EQ(r.energy, energy(d, r.bits)) << c.name << " hand-out " << i;
      EXPECT_LE(r.energy, energy(d, start.data())) << c.name << " hand-out " << i;
    }
    last.assign(r.bits, r.bits + WORDS);
    run.results.push_back(Result{r.energy, r.batch_cycles, r.param, r.overflow, last});
  }
  host.stop_island(0);
  EXPECT_EQ(host.wait_kernel(), cudaSuccess);
  return run;
}

// Checks that hold in each build: the layout the case's model must get on this device, the
// flags its rows must show, the optimum where it is the criterion.
void check_own(const Case& c, const Run& run, int64_t optimum) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(run.view.layout, RECORDING ? c.model.cpu : c.model.gpu);
  EXPECT_EQ(run.view.wide, c.model.wide ? 1 : 0);
  if (c.holds == OPTIMUM) {
    for (const Result& r : run.results) EXPECT_EQ(r.energy, optimum);
  }
}

// ---- The records file: a "case" line per case, a "result" line per hand-out ----

std::string records_path(const char* group) {
  return std::string(VEXA_ORACLE_RECORDS) + "/kernel_oracle_" + std::to_string(N) + "." + group +
         ".txt";
}

void write_records(const char* group, const std::vector<Case>& cases, const std::vector<Run>& runs) {
  const std::string path = records_path(group), partial = path + ".partial";
  std::ofstream out(partial);
  for (size_t i = 0; i < cases.size(); ++i) {
    const View& v = runs[i].view;
    out << "case " << cases[i].name << ' ' << v.layout << ' ' << v.sparse << ' ' << v.thin << ' '
        << v.wide << ' ' << runs[i].results.size() << '\n';
    for (const Result& r : runs[i].results) {
      out << "result " << r.energy << ' ' << r.flips << ' ' << r.param << ' ' << r.overflow
          << std::hex;
      for (uint64_t w : r.bits) out << ' ' << w;
      out << std::dec << '\n';
    }
  }
  out.close();
  ASSERT_TRUE(out) << "cannot write " << partial;
  ASSERT_EQ(std::rename(partial.c_str(), path.c_str()), 0) << path;
}

std::map<std::string, Run> read_records(const char* group) {
  std::map<std::string, Run> runs;
  std::ifstream in(records_path(group));
  EXPECT_TRUE(in) << "no records at " << records_path(group)
                  << ": the CPU branch's recorder (kernel_oracle_record_" << N
                  << ") writes them";
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, name;
    size_t count = 0;
    s >> kind >> name;
    Run& run = runs[name];
    s >> run.view.layout >> run.view.sparse >> run.view.thin >> run.view.wide >> count;
    for (size_t i = 0; i < count && std::getline(in, line); ++i) {
      std::istringstream t(line);
      Result r{0, 0, 0, 0, std::vector<uint64_t>(WORDS)};
      t >> kind >> r.energy >> r.flips >> r.param >> r.overflow >> std::hex;
      for (uint64_t& w : r.bits) t >> w;
      run.results.push_back(r);
    }
  }
  return runs;
}

// The first field in which the GPU branch's result differs from the CPU's, or "".
std::string first_difference(const Result& cpu, const Result& gpu, Holds holds) {
  std::ostringstream s;
  if (cpu.energy != gpu.energy)
    s << "energy: CPU " << cpu.energy << ", GPU " << gpu.energy;
  else if (holds == OPTIMUM)
    return "";
  else if (cpu.flips != gpu.flips)
    s << "flips: CPU " << cpu.flips << ", GPU " << gpu.flips;
  else if (cpu.param != gpu.param)
    s << "param: CPU " << cpu.param << ", GPU " << gpu.param;
  else if (cpu.overflow != gpu.overflow)
    s << "overflow: CPU " << cpu.overflow << ", GPU " << gpu.overflow;
  else
    for (int k = 0; k < N; ++k)
      if (bit(cpu.bits.data(), k) != bit(gpu.bits.data(), k)) {
        s << "bits: first at variable " << k;
        break;
      }
  return s.str();
}

void compare(const Case& c, const Run& cpu, const Run& gpu) {
  const View &a = cpu.view, &b = gpu.view;
  if (a.sparse != b.sparse || a.thin != b.thin || a.wide != b.wide) {
    ADD_FAILURE() << c.name << ": the rows are tuned apart: sparse/thin/wide CPU " << a.sparse
                  << a.thin << a.wide << ", GPU " << b.sparse << b.thin << b.wide;
    return;
  }
  if (cpu.results.size() != gpu.results.size()) {
    ADD_FAILURE() << c.name << ": " << cpu.results.size() << " recorded results, "
                  << gpu.results.size() << " now";
    return;
  }
  for (size_t i = 0; i < cpu.results.size(); ++i) {
    const std::string d = first_difference(cpu.results[i], gpu.results[i], c.holds);
    if (!d.empty()) {
      ADD_FAILURE() << c.name << ", hand-out " << i << ", " << d;
      return;
    }
  }
}

// Runs every case of the group, a host per model, then records the runs or compares them with
// the records.
void hold_group(const char* group, const std::vector<Case>& cases) {
  const std::map<std::string, Run> records =
      RECORDING ? std::map<std::string, Run>{} : read_records(group);
  std::vector<Run> runs(cases.size());
  for (size_t first = 0; first < cases.size();) {
    size_t end = first;
    while (end < cases.size() && std::string(cases[end].model.name) == cases[first].model.name)
      ++end;
    const Model& m = cases[first].model;
    const Dense d = model_of(m);
    const int64_t optimum = cases[first].holds == OPTIMUM ? brute_force_minimum(d) : 0;
    KernelHost host(d, 1, 1, GPU_PARAMS{}, m.heap);
    if (!host.ok()) {
      ADD_FAILURE() << m.name << ": no host";
      return;
    }
    for (size_t i = first; i < end; ++i) {
      runs[i] = run_case(host, d, cases[i]);
      check_own(cases[i], runs[i], optimum);
      if (RECORDING) continue;
      const auto it = records.find(cases[i].name);
      if (it == records.end())
        ADD_FAILURE() << cases[i].name << ": not in the records";
      else
        compare(cases[i], it->second, runs[i]);
    }
    if (m.overflows) {
      bool any = false;
      for (size_t i = first; i < end; ++i)
        for (const Result& r : runs[i].results) any |= (r.overflow & 1) != 0;
      EXPECT_TRUE(any) << m.name << ": no result overflows";
    }
    first = end;
  }
  if (RECORDING) write_records(group, cases, runs);
}

TEST(ORACLE_SUITE, SameMovesOnDenseRows) { hold_group("dense", dense_cases()); }

TEST(ORACLE_SUITE, SameMovesOnIndexedRows) { hold_group("sparse", sparse_cases()); }

TEST(ORACLE_SUITE, SameMovesWhereTheDevicesReadTheRowsApart) {
  hold_group("apart", apart_cases());
}

TEST(ORACLE_SUITE, SameEnergiesWhereTheDrawsDiffer) { hold_group("draws", draw_cases()); }

}  // namespace
