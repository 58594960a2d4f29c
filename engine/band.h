// The laws of a band's build constant N. Every engine source is compiled once per band with
// VEXA_BAND_N set to the band's size; BAND_NS names the band's namespace zv<N>_32_32.
#pragma once

#ifndef VEXA_BAND_N
#error "VEXA_BAND_N must be set to the band size"
#endif

#include <cuda_runtime.h>

#define VEXA_BAND_CAT3(a, b, c) a##b##c
#define VEXA_BAND_NS_OF(n) VEXA_BAND_CAT3(zv, n, _32_32)
#define BAND_NS VEXA_BAND_NS_OF(VEXA_BAND_N)

namespace BAND_NS {

// Largest number of variables the band holds.
constexpr int N = VEXA_BAND_N;
static_assert(N >= 64 && N <= 16384 && N % 64 == 0, "band sizes are multiples of 64");
// Threads per block: N/4, at least 64, at most 1024.
constexpr int T = N / 4 < 64 ? 64 : (N / 4 > 1024 ? 1024 : N / 4);
// Column planes of a weight-matrix row.
constexpr int P = N / T;
static_assert(P * T == N, "planes tile a row");
// Position of column j within a weight row, a permutation of 0 .. N - 1: thread j div P holds
// it in plane j mod P. Variable j of a block's lanes sits at the same position.
__host__ __device__ constexpr int perm(int j) { return (j % P) * T + j / P; }
// The column at position q: perm's inverse.
__host__ __device__ constexpr int var_of(int q) { return (q % T) * P + q / T; }
// 64-bit words of a bit vector.
constexpr int WORDS = N / 64;

}  // namespace BAND_NS
