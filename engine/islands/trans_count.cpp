// Solve-wide hand-out budget and result count.
#include "engine/islands/trans_count.h"

#include "engine/solve/global_vars.h"

namespace BAND_NS {

bool TRANS_COUNT::request() {
  requested.fetch_add(1);
  const int64_t limit = gv->trial_limit;
  // 0 means no budget. Refused requests still count: with limit 3 and one caller, requests 1 to 3
  // pass and every later one fails.
  if (limit == 0) return true;
  return limit >= requested.load(std::memory_order_acquire);
}

int64_t TRANS_COUNT::received(int k) {
  if (k > 0) results.fetch_add(k);
  return results.load(std::memory_order_acquire);
}

}  // namespace BAND_NS
