/*
 * Sets up and tears down the solve's shared state. The constructor either borrows the host matrix
 * cached for the model or builds one that the record then owns and frees.
 */
#include "engine/solve/global_vars.h"

#include "engine/band/session.h"
#include "engine/islands/island.h"
#include "engine/islands/schedule.h"
#include "engine/islands/trans_count.h"

namespace BAND_NS {

GLOBAL_VARS* gv = nullptr;
std::mutex GLOBAL_VARS::callback_mutex;

GLOBAL_VARS::GLOBAL_VARS(vexa::Sol::Impl& out, const vexa::Model::Impl& model,
                         const vexa::Param::Impl& param, const vexa::Sol::Impl* start)
    : out(&out), model(&model), param(&param), start(start), n(model.n) {
  WMAT* cached = borrow_host_matrix(ModelKey::of(model));
  if (cached != nullptr) {
    wmat = cached;
    owns_wmat = false;
    return;
  }
  wmat = WMAT::build(model);
  owns_wmat = true;
}

GLOBAL_VARS::~GLOBAL_VARS() {
  if (owns_wmat && wmat != nullptr) delete wmat;
  restart_schedule.reset();
  trans_count.reset();
  allisland.reset();
  // Swapping with empty vectors releases their capacity, not just their contents.
  std::vector<INST_t*>().swap(device_tables);
  std::vector<uint64_t>().swap(seeds);
}

}  // namespace BAND_NS
