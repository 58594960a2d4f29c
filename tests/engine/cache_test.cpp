// The prepared-matrix cache: prepare, reuse by an unchanged record, release on another or a
// changed record, the device list per GPU, release, and the exact weight check that keeps a
// new record at an old address from the old record's matrix. The solve's use of the cache is
// driven through its pieces, without a search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "cpudev/cpudev_stats.h"
#include "engine/band/session.h"
#include "engine/matrix/wmat_compare.h"
#include "engine/solve/global_vars.h"
#include "engine_fixture.h"
#include "record_slot.h"

// Declared here so the no-GPU test can call the solve entry point directly on the implementation
// records, without the public solver.
extern "C" void qubo_solve(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                           const vexa::Param::Impl& param);

namespace BAND_NS {
namespace {

// Every test runs on two CPU-device GPUs. TearDown empties the cache first, so no test inherits a
// prepared matrix, and then goes back to one GPU.
class Cache : public ::testing::Test {
 protected:
  void SetUp() override { use_gpus("2"); }
  void TearDown() override {
    qubo_releaser();
    use_gpus("1");
  }
  // The variable is written first and then reload_config is called, so that cpudev picks up the
  // new GPU count.
  static void use_gpus(const char* count) {
    setenv("VEXA_CPUDEV_GPUS", count, 1);
    cpudev::reload_config();
  }
  // With no "gpus" value the prepare makes a copy on every GPU. In this fixture that is two
  // copies, as the tests below expect.
  static void prepare(const vexa::Model& model, const char* gpus = nullptr) {
    vexa::Param param;
    if (gpus != nullptr) param.set("gpus", gpus);
    qubo_preparer(*model.impl, *param.impl);
  }
  // Only non-null entries are counted, so an empty slot in the device list is not taken for a
  // copy.
  static size_t device_copies() {
    size_t copies = 0;
    for (WMAT* copy : device_session.device) copies += copy != nullptr;
    return copies;
  }
  // N / 2 variables with 16-bit weights. Every weight is zero unless a test sets one.
  vexa::Model model{N / 2, 16};
};

// A prepare caches the host matrix and one device copy per GPU. Later users of the unchanged
// record borrow these instead of converting and uploading again.
TEST_F(Cache, PreparedRecordIsReusedWithoutConversionOrUpload) {
  model.set(0, 1, -3);
  prepare(model);
  EXPECT_EQ(device_session.model, model.impl.get());
  ASSERT_NE(device_session.wmat, nullptr);
  EXPECT_EQ(device_copies(), 2u);
  WMAT* host = device_session.wmat;

  cpudev::reset_stats();
  // The record is unchanged, so this call keeps the session. The zero-count check below depends on
  // that.
  release_session_if_stale(*model.impl);
  vexa::Param param;
  vexa::Sol out(model.impl->n);
  {
    // The scope destroys the GLOBAL_VARS before the stats are read. Its destructor must not free
    // the borrowed matrix (owns_wmat false), and the zero host_frees below checks that.
    GLOBAL_VARS vars(*out.impl, *model.impl, *param.impl, nullptr);
    EXPECT_EQ(vars.wmat, host);
    EXPECT_FALSE(vars.owns_wmat);
  }
  prepare(model);
  const cpudev::Stats stats = cpudev::stats();
  EXPECT_EQ(stats.host_allocs + stats.host_frees + stats.mallocs + stats.frees, 0u);
  EXPECT_EQ(stats.h2d_copies, 0u);
  EXPECT_EQ(device_session.wmat, host);
  EXPECT_EQ(device_copies(), 2u);
}

TEST_F(Cache, ChangedOrOtherRecordDropsTheCopies) {
  prepare(model);
  vexa::Model other(N / 2, 16);
  struct Step {
    const char* name;
    const vexa::Model* record;
  };
  // This write comes after the prepare, so the cache still holds the older weights of the same
  // record.
  model.set(2, 3, 9);  // one more weight write: the same record, changed
  // The steps run in order. "changed" prepares model again, so the "other" step finds model's
  // copies in the cache and frees them.
  const Step steps[] = {{"changed", &model}, {"other", &other}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    cpudev::reset_stats();
    release_session_if_stale(*step.record->impl);
    const cpudev::Stats stats = cpudev::stats();
    EXPECT_EQ(stats.frees, 2u);
    EXPECT_EQ(stats.host_frees, 1u);
    EXPECT_EQ(device_session.model, nullptr);
    EXPECT_EQ(device_session.wmat, nullptr);
    EXPECT_TRUE(device_session.device.empty());
    prepare(*step.record);
    EXPECT_EQ(device_session.model, step.record->impl.get());
  }
}

// A prepare only adds the copies that are missing. Going from one GPU to all therefore costs one
// allocation and one upload.
TEST_F(Cache, PrepareOnTheFirstGpusThenOnAll) {
  prepare(model, "1");
  ASSERT_EQ(device_session.device.size(), 1u);
  cpudev::reset_stats();
  prepare(model);
  EXPECT_EQ(cpudev::stats().mallocs, 1u);
  EXPECT_EQ(cpudev::stats().h2d_copies, 1u);
  EXPECT_EQ(device_copies(), 2u);
}

TEST_F(Cache, GpusValueOfAPrepare) {
  constexpr struct {
    const char* gpus;
    size_t copies;
  } cases[] = {{"0", 2}, {"-3", 2}, {"99", 2}, {"1", 1}, {"2 and more", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gpus);
    // The cache is emptied before each case, because a prepare only adds copies and would
    // otherwise keep those of the case before.
    qubo_releaser();
    prepare(model, c.gpus);
    EXPECT_EQ(device_copies(), c.copies);
  }
  EXPECT_THROW(prepare(model, "abc"), std::invalid_argument);
  // The value is too large for the parse, so it throws rather than falling back.
  EXPECT_THROW(prepare(model, "99999999999"), std::out_of_range);
}

TEST_F(Cache, SolveHandsItsMatrixToTheCache) {
  vexa::Param param;
  vexa::Sol out(model.impl->n);
  const ModelKey key = ModelKey::of(*model.impl);
  // This GLOBAL_VARS is built with nothing cached, so it converts and owns its matrix.
  auto* vars = new GLOBAL_VARS(*out.impl, *model.impl, *param.impl, nullptr);
  ASSERT_TRUE(vars->owns_wmat);
  WMAT* own = vars->wmat;
  // GPU 1's slot is taken and stored back unchanged, which is the path of a device thread that
  // found no copy to take.
  store_device_copy(1, take_device_copy(1));  // a device thread that found nothing to take
  keep_session(key, own);
  // Without this, deleting vars would free the matrix that the cache now holds. The zero
  // host_frees below checks that it does not.
  vars->owns_wmat = false;
  cpudev::reset_stats();
  delete vars;
  EXPECT_EQ(cpudev::stats().host_frees, 0u);
  EXPECT_EQ(device_session.wmat, own);
  EXPECT_TRUE(device_session.holds(key));
}

TEST_F(Cache, ReleaseFreesEverythingOnce) {
  qubo_releaser();  // nothing cached yet
  prepare(model);
  // First pass: two device copies and one host matrix, since frees / 2 = 1. Second pass: the cache
  // is already empty, so nothing is freed.
  for (uint64_t frees : {2u, 0u}) {
    SCOPED_TRACE(frees);
    cpudev::reset_stats();
    qubo_releaser();
    EXPECT_EQ(cpudev::stats().frees, frees);
    EXPECT_EQ(cpudev::stats().host_frees, frees / 2);
    EXPECT_EQ(device_session.model, nullptr);
  }
}

TEST_F(Cache, TooSmallDeviceMemoryEndsThePrepare) {
  // The memory limit is set inside the death-test child, so it never reaches the other tests.
  EXPECT_EXIT(
      {
        setenv("VEXA_CPUDEV_MEMORY", "4096", 1);
        cpudev::reload_config();
        prepare(model);
      },
      ::testing::ExitedWithCode(1), engine_test::error_text("Insufficient GPU memory."));
}

TEST_F(Cache, SolveWithoutDevicesFindsNoGpu) {
  vexa::Param param;
  vexa::Sol out(model.impl->n);
  // Zero GPUs is set in the child first, so the parent can still show the prepare below.
  EXPECT_EXIT(
      {
        use_gpus("0");
        qubo_solve(*out.impl, *model.impl, *param.impl);
      },
      ::testing::ExitedWithCode(1), engine_test::error_text("No GPU found."));
  // Without devices a prepare only builds the host copy.
  use_gpus("0");
  prepare(model);
  EXPECT_NE(device_session.wmat, nullptr);
  EXPECT_TRUE(device_session.device.empty());
}

// RecordSlot puts each record at the same address, which the assert confirms. Reuse must therefore
// come from comparing weights, not addresses.
TEST_F(Cache, NewRecordAtAnOldAddressIsKeptOnlyWithTheSameWeights) {
  constexpr int n = N / 2;
  constexpr struct {
    const char* name;
    int n;
    int64_t diagonal;
    int i, j;
    int64_t coupling;
    bool kept;
  } cases[] = {
      {"same weights", n, 5, 3, n - 1, 1, true},
      {"other diagonal", n, 6, 3, n - 1, 1, false},
      {"other coupling", n, 5, 3, n - 1, 2, false},
      {"coupling elsewhere", n, 5, 4, n - 2, 1, false},
      {"other size", n + 1, 5, 3, n - 1, 1, false},
  };
  engine_test::RecordSlot slot;
  vexa::Param param;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first record always uses the "same weights" values. Only the first case matches them
    // exactly.
    vexa::Model::Impl& first = slot.make(n, 5, 3, n - 1, 1, 41);
    qubo_preparer(first, *param.impl);
    slot.destroy(first);
    vexa::Model::Impl& second = slot.make(c.n, c.diagonal, c.i, c.j, c.coupling, 41);
    ASSERT_EQ(&second, &first);
    cpudev::reset_stats();
    release_session_if_stale(second);
    EXPECT_EQ(cpudev::stats().host_frees, c.kept ? 0u : 1u);
    EXPECT_EQ(device_session.model == nullptr, !c.kept);
    // The cache and the slot are cleared so the next case starts again from an empty cache.
    qubo_releaser();
    slot.destroy(second);
  }
}

// The check behind reuse: every weight of the record, at every width and in every plane, as
// the band stores it (the low 32 bits), read from the element block or through the getter.
TEST(ExactCheck, TellsEveryStoredWeight) {
  constexpr int n = N - 3;  // planes of unequal length
  constexpr struct {
    const char* name;
    int bits;
    bool via_getter;
  } widths[] = {{"8 bits", 8, false},   {"16 bits", 16, false}, {"32 bits", 32, false},
                {"64 bits", 64, false}, {"through the getter", 16, true}};
  const std::pair<int, int> positions[] = {{0, 0},         {0, n - 1},     {n - 1, 0},
                                           {n - 1, n - 1}, {1, P},         {n / 2, n / 3},
                                           {n - 2, (T < n ? T : n) - 1}, {T / 2, n - 2}};
  std::mt19937_64 rng(7);
  for (const auto& width : widths) {
    SCOPED_TRACE(width.name);
    // 100 keeps 8-bit weights within a signed byte. 30000 fits the wider widths.
    const int64_t limit = width.bits == 8 ? 100 : 30000;
    vexa::Model model = engine_test::random_model(n, width.bits, -limit, limit, rng);
    // The matrix is loaded once, before any change. Every later check compares the model against
    // this snapshot.
    const WmatPtr w = load_wmat(model);
    vexa::MAT& mat = model.impl->mat;
    if (width.via_getter) mat.bytes = 0;  // a layout the block reader does not know
    // The check runs with one thread and with three, so a split of the rows cannot hide a
    // difference.
    for (int threads : {1, 3}) EXPECT_TRUE(wmat_holds_model(*w, *model.impl, threads)) << threads;
    for (const auto& [i, j] : positions) {
      SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(j));
      const int64_t old = mat.getter(mat, i, j);
      mat.setter(mat, i, j, old + 1);
      for (int threads : {1, 3}) EXPECT_FALSE(wmat_holds_model(*w, *model.impl, threads));
      // The weight is restored so that the next position starts from a model that matches w again.
      mat.setter(mat, i, j, old);
    }
    if (width.bits == 64) {
      mat.setter(mat, 1, 2, mat.getter(mat, 1, 2) + (int64_t{1} << 40));
      EXPECT_TRUE(wmat_holds_model(*w, *model.impl)) << "bits above the stored 32 are not kept";
    }
    // This resets the element width that the getter case cleared, before model is destroyed at the
    // end of the iteration.
    mat.bytes = static_cast<uint32_t>(width.bits / 8);
  }
}

}  // namespace
}  // namespace BAND_NS
