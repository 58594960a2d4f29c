// The CPU device serving a persistent two-block kernel through host-written memory
// (stream_handoff.h): every record is answered exactly once, blocks end on stop records, a
// half-written slot is not taken, and a kill byte written by a synchronous default-stream copy
// ends a running kernel.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "tests/cpudev/stream_handoff.h"

namespace {

using handoff::Host;
using handoff::Msg;

constexpr unsigned BLOCKS = 2, R = 4 * BLOCKS;

TEST(StreamHandoff, EveryHandOutIsAnsweredOnceAndStopRecordsEndTheKernel) {
  Host host(BLOCKS, R);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  constexpr int HAND_OUTS = 200;
  std::multiset<int64_t> answers;
  std::set<int64_t> blocks;
  int sent = 0, received = 0;
  // Keep 2 x BLOCKS outstanding, as an island does; slots are rewritten R hand-outs later, so
  // a block waiting for take k sees k - R or 0 there first and must not take it.
  auto publish_next = [&] {
    ++sent;
    host.publish(1000 + sent, sent);
  };
  while (sent < 2 * static_cast<int>(BLOCKS)) publish_next();
  while (received < HAND_OUTS) {
    const Msg m = host.fetch(++received);
    EXPECT_EQ(m.sequence, received);
    answers.insert(m.value);
    blocks.insert(m.block);
    if (sent < HAND_OUTS) publish_next();
  }
  for (unsigned b = 0; b < BLOCKS; ++b) host.publish(0, -1);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
  ASSERT_EQ(answers.size(), static_cast<size_t>(HAND_OUTS));
  int64_t expected = 1002;
  for (int64_t a : answers) EXPECT_EQ(a, expected++);
  for (int64_t b : blocks) EXPECT_TRUE(b >= 0 && b < BLOCKS) << b;
}

TEST(StreamHandoff, AHalfWrittenSlotIsNotTaken) {
  Host host(1, 4);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  host.publish(7, 0, false);  // record written, sequence word still 0
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  host.publish(8, 1);  // the same slot again, now complete
  EXPECT_EQ(host.fetch(1).value, 9);
  host.publish(0, -1);
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
}

TEST(StreamHandoff, KillByteEndsWaitingBlocksPromptly) {
  Host host(BLOCKS, R);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.launch(), cudaSuccess);
  host.publish(41, 1);
  EXPECT_EQ(host.fetch(1).value, 42);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both blocks now wait
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(host.kill(), cudaSuccess);  // default stream: not held back by the running kernel
  ASSERT_EQ(host.wait_kernel(), cudaSuccess);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
