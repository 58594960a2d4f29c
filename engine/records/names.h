// The band's name tables. The index of a name is what solution records carry in
// INST_t::instance and INST_t::algorithm; the last entry "*" labels a solution that came from
// outside the search. The tables are compile-time constants: valid before any start-up code.
#pragma once

#include <cstdint>

#include "engine/band.h"

namespace BAND_NS {

// Generators of target solutions, by generator index.
inline constexpr const char* const instance_names[] = {
    "Random", "Best", "Mutation", "Cross", "XCross", "Zero",
    "One", "IntervalZero", "Hint", "AllBest", "*"};
inline constexpr int INSTANCE_COUNT = sizeof(instance_names) / sizeof(instance_names[0]);
static_assert(INSTANCE_COUNT == 11);
inline constexpr int8_t GEN_RANDOM = 0, GEN_BEST = 1, GEN_MUTATION = 2, GEN_CROSS = 3,
                        GEN_XCROSS = 4, GEN_ZERO = 5, GEN_ONE = 6, GEN_INTERVAL_ZERO = 7,
                        GEN_HINT = 8, GEN_ALL_BEST = 9;
inline constexpr int GENERATORS = 10;  // the search's own, GEN_RANDOM .. GEN_ALL_BEST
inline constexpr int8_t OUTSIDE_INSTANCE = 10;

// Device search algorithms, by algorithm index.
inline constexpr const char* const algorithm_names[] = {
    "MaxMin", "PositiveMin", "CyclicMin", "RandomMin", "TwoNeighbor", "*"};
inline constexpr int ALGORITHM_COUNT = sizeof(algorithm_names) / sizeof(algorithm_names[0]);
static_assert(ALGORITHM_COUNT == 6);
// The device's move rules (engine/device/rules.cuh), by algorithm index.
enum Rule : int {
  MAX_MIN = 0, POSITIVE_MIN = 1, CYCLIC_MIN = 2, RANDOM_MIN = 3, TWO_NEIGHBOR = 4
};
inline constexpr int RULES = 5;
static_assert(RULES + 1 == ALGORITHM_COUNT);
inline constexpr int8_t OUTSIDE_ALGORITHM = 5;

}  // namespace BAND_NS
