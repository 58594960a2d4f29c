// The band registry and the entry points, with stand-in bands of all 42 sizes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/multi/qubo_multi.h"

extern "C" {
// The C entry points under test: qubo_solve takes no start record, qubo_solve_start takes one that
// may be null.
void qubo_solve(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                const vexa::Param::Impl& param);
void qubo_solve_start(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                      const vexa::Param::Impl& param, const vexa::Sol::Impl* start);
void qubo_prepare(const vexa::Model::Impl& model, const vexa::Param::Impl& param);
void qubo_release();
}

namespace {

// The band build's sizes (cmake/bands.cmake), in increasing order.
constexpr int sizes[] = {VEXA_ALL_BAND_SIZES};
constexpr int band_count = sizeof(sizes) / sizeof(sizes[0]);
// Checks at compile time that the configured size list has 42 entries.
static_assert(band_count == 42);

// What the stand-in bands saw: (band, call) in order, and the last start record passed.
std::vector<std::pair<int, std::string>> calls;
// Starts as a non-null value unlike any record here, so a test can tell when a call overwrote it
// with nullptr.
const vexa::Sol::Impl* last_start = reinterpret_cast<const vexa::Sol::Impl*>(1);

// Each instantiation logs its own size as Band, so the log shows which band a call reached.
template <int Band>
void solve(vexa::Sol::Impl&, const vexa::Model::Impl&, const vexa::Param::Impl&,
           const vexa::Sol::Impl* start) {
  calls.emplace_back(Band, "solve");
  last_start = start;
}
template <int Band>
void prepare(const vexa::Model::Impl&, const vexa::Param::Impl&) {
  calls.emplace_back(Band, "prepare");
}
template <int Band>
void release() {
  calls.emplace_back(Band, "release");
}

// Registers the stand-ins in reverse size order, so routing cannot rely on the order.
template <size_t... I>
void register_all(std::index_sequence<I...>) {
  (qubo_multi::register_band(sizes[band_count - 1 - I], solve<sizes[band_count - 1 - I]>,
                             prepare<sizes[band_count - 1 - I]>,
                             release<sizes[band_count - 1 - I]>),
   ...);
}

// Runs during static initialization, before any test; the comma expression turns the void call
// into a bool the first test can assert.
const bool registered = (register_all(std::make_index_sequence<band_count>{}), true);

// A model record of n variables (the registry reads only n).
struct Record {
  // Built with zero variables at 8 bits and n overwritten afterwards, so the record is built at
  // size 0 whatever n is.
  explicit Record(int n) : model(0, 8) { model.n = n; }
  vexa::Model::Impl model;
  vexa::Param::Impl param;
  vexa::Sol::Impl out{0};
};

TEST(Registry, RoutesToTheSmallestBandThatHolds) {
  ASSERT_TRUE(registered);
  constexpr struct {
    int n, band;
  } routes[] = {{0, 64},      {1, 64},     {64, 64},     {65, 128},    {1000, 1024},
                {1024, 1024}, {4097, 5120}, {8193, 10240}, {16384, 16384}};
  // Sizes 0 and 1 go to the smallest band, exact sizes to themselves and one past a size to the
  // next, such as 4097 to 5120; each case expects solve then prepare to reach only that band.
  for (const auto& r : routes) {
    SCOPED_TRACE(r.n);
    Record record(r.n);
    EXPECT_EQ(qubo_multi::find_band(r.n).size, r.band);
    calls.clear();
    qubo_solve(record.out, record.model, record.param);
    qubo_prepare(record.model, record.param);
    const std::vector<std::pair<int, std::string>> expected = {{r.band, "solve"},
                                                               {r.band, "prepare"}};
    EXPECT_EQ(calls, expected);
  }
}

TEST(Registry, PassesTheStartRecordThrough) {
  Record record(10);
  vexa::Sol::Impl start(10);
  qubo_solve_start(record.out, record.model, record.param, &start);
  EXPECT_EQ(last_start, &start);
  qubo_solve_start(record.out, record.model, record.param, nullptr);
  EXPECT_EQ(last_start, nullptr);
  // Reset first, so a null afterwards can only come from qubo_solve passing no start record.
  last_start = &start;
  qubo_solve(record.out, record.model, record.param);
  EXPECT_EQ(last_start, nullptr);
}

TEST(Registry, RefusesAModelBeyondTheLargestBand) {
  Record record(16385);
  // Anchored at both ends, so the whole message and its trailing newline must match; 16385 is one
  // past the largest size, 16384.
  EXPECT_EXIT(qubo_solve(record.out, record.model, record.param), ::testing::ExitedWithCode(1),
              "^Error: QUBO problem bit \\(16385\\) exceeds the largest band of this multi-size "
              "solver\n$");
}

TEST(Registry, ReleaseVisitsEveryBandInRegistrationOrderEachTime) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    calls.clear();
    qubo_release();
    ASSERT_EQ(calls.size(), static_cast<size_t>(band_count));
    for (int k = 0; k < band_count; ++k) {
      // Registration ran in reverse size order, so the k-th release belongs to the k-th largest
      // size; the second round shows release leaves every band registered.
      EXPECT_EQ(calls[k], std::make_pair(sizes[band_count - 1 - k], std::string("release")));
    }
  }
}

// Runs last in this program: a duplicate size stays behind the first registration.
TEST(Registry, OfEqualSizesTheFirstRegisteredWins) {
  // A second band of size 64 logs as -1; a model of 5 variables must still reach the first one
  // registered.
  qubo_multi::register_band(64, solve<-1>, prepare<-1>, release<-1>);
  Record record(5);
  calls.clear();
  qubo_solve(record.out, record.model, record.param);
  EXPECT_EQ(calls.front().first, 64);
}

}  // namespace
