// What a search is made of on this device, chosen here and nowhere else: gpu/search_parts.cuh
// (nvcc, and the SIMT build) or cpu/search_parts.cuh. Each provides, in the band's namespace:
//   layout_for(n, nonzeros)   how the kernel reads a matrix of n variables with that many
//                             off-diagonal nonzeros (RowLayout, sparse_rows.cuh)
//   SURVEYS_GAINS             whether the row survey bounds every gain (row_survey.cuh)
//   Start                     a hand-out's gains, bits and energy: begin_block() as a block
//                             starts, begin(s, state, w, words, rows) for each hand-out (words:
//                             its bits, those at or beyond n clear), end() after each search
//   MoveChoice                the next move: open<RULE>(s, rows) as a search starts;
//                             pass<RULE, APPLY>(s, f, st, banned0, banned1), the fused pass of
//                             moves.cuh under the ranking in force; follow<RULE>(s, f, rows),
//                             flip f applied through the index of sparse rows (UNRANKED: the
//                             ranking is left to rank); rank<RULE>(s, rows, st, banned0,
//                             banned1), the move without applying a flip, banned positions
//                             excluded
//   BestBits                  the way back to the search's best bits: keep(s, last, at_best)
//                             before the flip of position last is applied, when it makes no new
//                             best (at_best: the current bits are the best); settle(s, at_best)
//                             at the search's end, after which s.best holds them
// The three records are block-shared members of the search's shared state (search.cuh).
#pragma once

#ifdef VEXA_GPU
#include "gpu/search_parts.cuh"
#else
#include "cpu/search_parts.cuh"
#endif
