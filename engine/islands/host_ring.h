// The host's side of one island's two rings in device memory: R send slots, then R receive
// slots. The k-th hand-out goes to send slot (k - 1) mod R with sequence k, stop records
// follow with -1; the m-th result is read from receive slot (m - 1) mod R once its sequence
// is m. The numbers k and m cycle through 1 .. ring_period(R) (ring_numbers.h); the kernel's
// side is engine/device/island_ring.cuh. The engine's islands and the kernel tests' host both
// speak it through this record.
#pragma once

#include <cstdint>

#include <cuda_runtime.h>

#include "engine/band.h"
#include "engine/records/inst.h"
#include "engine/records/ring_numbers.h"

namespace BAND_NS {

struct HostRing {
  INST_t* send = nullptr;  // device memory: the first send slot, the receive slots follow
  INST_t* recv = nullptr;
  int32_t R = 0;
  // Hand-outs published (stop records not counted) and results fetched, both counted modulo
  // the ring period, as their sequence numbers are.
  int32_t sent = 0;
  int32_t received = 0;
  int32_t send_pos = 0;
  int32_t recv_pos = 0;

  // Rings of ring_slots slots each whose counts start at count (0 .. period - 1).
  void start(int32_t ring_slots, int32_t count) {
    R = ring_slots;
    sent = received = count;
    if (R > 0) send_pos = recv_pos = count % R;
  }

  // The rings at the record table's slots: R send slots, then R receive slots.
  void place(INST_t* slots) {
    send = slots;
    recv = slots + R;
  }

  // The first of the two steps of a publication: the record with sequence 0, so a block
  // waiting for its number never reads a slot that is only partly written. staged is
  // page-locked memory that the copy reads.
  cudaError_t write_record(INST_t& staged, cudaStream_t stream) const {
    staged.sequence = 0;
    const cudaError_t e = cudaMemcpyAsync(send + send_pos, &staged, sizeof(INST_t),
                                          cudaMemcpyHostToDevice, stream);
    return e != cudaSuccess ? e : cudaStreamSynchronize(stream);
  }

  // The second step: the sequence word, sent + 1 for the next hand-out or -1 for a stop
  // record; then the slot is the ring's.
  cudaError_t write_sequence(INST_t& staged, bool stop, cudaStream_t stream) {
    staged.sequence = stop ? -1 : static_cast<int64_t>(sent) + 1;
    cudaError_t e = cudaMemcpyAsync(&send[send_pos].sequence, &staged.sequence, sizeof(int64_t),
                                    cudaMemcpyHostToDevice, stream);
    if (e == cudaSuccess) e = cudaStreamSynchronize(stream);
    if (!stop) sent = ring_next(sent, ring_period(R));
    send_pos = (send_pos + 1) % R;
    return e;
  }

  // Publishes staged in both steps.
  cudaError_t publish(INST_t& staged, bool stop, cudaStream_t stream) {
    const cudaError_t e = write_record(staged, stream);
    return e != cudaSuccess ? e : write_sequence(staged, stop, stream);
  }

  // One look at the next receive slot: ready tells whether it holds the awaited result. The
  // slot holds that result or an older one (R results before it): numbers cycle through the
  // ring period, so only equality tells them apart across the wrap. The sequence word is
  // copied into staged (page-locked), so the copy is a true asynchronous one.
  cudaError_t poll(INST_t& staged, bool& ready, cudaStream_t stream) const {
    cudaError_t e = cudaMemcpyAsync(&staged.sequence, &recv[recv_pos].sequence, sizeof(int64_t),
                                    cudaMemcpyDeviceToHost, stream);
    if (e == cudaSuccess) e = cudaStreamSynchronize(stream);
    ready = e == cudaSuccess && staged.sequence == static_cast<int64_t>(received) + 1;
    return e;
  }

  // Copies the result that poll found ready into staged and counts it.
  cudaError_t fetch(INST_t& staged, cudaStream_t stream) {
    cudaError_t e = cudaMemcpyAsync(&staged, recv + recv_pos, sizeof(INST_t),
                                    cudaMemcpyDeviceToHost, stream);
    if (e == cudaSuccess) e = cudaStreamSynchronize(stream);
    received = ring_next(received, ring_period(R));
    recv_pos = received % R;
    return e;
  }

  // Hand-outs published whose results are not fetched yet.
  int32_t outstanding() const {
    const int32_t d = sent - received;
    return d < 0 ? d + ring_period(R) : d;
  }
};

}  // namespace BAND_NS
