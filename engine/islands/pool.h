// SOLPOOL: an island's pool of good solutions, ranked by energy, with the island's random
// source and the ten generators that build the island's next hand-out.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/band.h"
#include "engine/records/inst.h"

namespace BAND_NS {

struct SOLPOOL {
  uint64_t state = 0;   // xorshift state of the island; seeded by ALLISLAND, never 0
  int32_t pool_size;    // members, at least 2
  INST_t* pool;         // owned: pool_size members
  int32_t* order;       // owned: order[r] = pool index of the member at rank r (0 = lowest)
  INST_t* target = nullptr;  // not owned: the island's send record; generators write here
  INST_t* result = nullptr;  // not owned: the island's receive record; insert reads here
  int8_t param_min = -9;     // range of PARAM values a "Mutation" result may carry
  int8_t param_max = 0;
  // Held by insert and randomInit while they write members, and by another island's XCross
  // while it reads one member of this pool.
  mutable std::mutex members_mtx;

  // pool_size default records (energy INT64_MAX, labels "*"/"*"), order the identity.
  explicit SOLPOOL(int pool_size);
  ~SOLPOOL();
  SOLPOOL(const SOLPOOL&) = delete;
  SOLPOOL& operator=(const SOLPOOL&) = delete;

  void init(INST_t& send_record, INST_t& recv_record);
  // Refills every member with random bits (energy INT64_MAX, instance "Random", algorithm -1).
  void randomInit(int island = 0);

  // One xorshift step of state; the draw is the new state.
  uint64_t draw();
  // The OR (resp. AND) of count draws; 0 (resp. all ones) for count <= 0. xor_shift has full
  // period, so every bit position sees a one in any 64 consecutive draws and a zero in any 65:
  // at most that many draws are taken, and the mask equals that of count draws for every count.
  uint64_t orOfDraws(int count);
  uint64_t andOfDraws(int count);
  // Rank-biased member choice: rank (int)(u^3 * pool_size) for u of 16 random bits.
  int selIdx();
  // Device algorithm 0..4 (or the fixed one).
  int8_t selAlgorithm();
  // Generator 0..9 (or the fixed one). Takes restart_mtx and GLOBAL_VARS::callback_mutex, each
  // alone, for the AllBest deadline and the Hint flag.
  int8_t selInst();

  // Generators: fill target's bits, then set target->instance to g.
  void random(unsigned char g);
  void best(unsigned char g);                 // copies the rank-0 member whole
  void best(unsigned char g, INST_t& record);  // copies record whole
  void mutation(unsigned char g);
  void cross(unsigned char g);
  void cross(unsigned char g, SOLPOOL& other);  // B from other's record array (XCross)
  void zero(unsigned char g);
  void one(unsigned char g);
  void intervalZero(unsigned char g);
  void hint(unsigned char g);     // R = ALLISLAND::hint, read under callback_mutex
  void allbest(unsigned char g);  // R = the overall best, read under ISLAND::allbest_mtx

  // Moves the member at rank last to rank start; ranks start..last-1 move one place down.
  void rotate(int start, int last);
  // Files *result into the pool (or drops it when worse than every member). Ends the process
  // with "Unexpected error in PARAM (v)" for a "Mutation" result with PARAM outside -9..0.
  void insert();

 private:
  // Mixes R with a parent (or R itself, 1 in 20) by best_priority into target.
  void mixWith(const INST_t& R, unsigned char g);
  void copyMember(int index, uint64_t* words) const;
};

}  // namespace BAND_NS
