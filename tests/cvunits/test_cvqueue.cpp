/*
 * Tests TCvQueue, a FIFO of void pointers whose buffer grows in blocks of 1024 slots and compacts
 * as items are popped. ProbeQueue exposes the protected spare buffer and the push and pop indexes,
 * so the tests can check growth and compaction directly. The tests fix capacity rounding, the push
 * that triggers growth, index resets and null items. A random run is compared against a std::deque
 * model. Threaded runs check that every item arrives exactly once and that each producer's order
 * is kept.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "cvunits/CvQueue.h"

namespace {

// Sees the buffer state that the public operations do not show.
class ProbeQueue : public TCvQueue {
 public:
  using TCvQueue::TCvQueue;
  // Per the cases below, a spare buffer exists only once capacity is above one block.
  bool HasSpare() const { return FTmpBuff != nullptr; }
  int32_t PushIndex() const { return FPushIndex; }
  int32_t PopIndex() const { return FPopIndex; }
};

// Integers serve as distinct items; tests start at 1 because 0 would be nullptr, which Pop also
// returns for an empty queue.
void* Item(uintptr_t n) { return reinterpret_cast<void*>(n); }

// Capacity rounds up to whole 1024-slot blocks. For example, 1025 becomes 2 blocks (2048), 3000
// becomes 3 (3072) and 5000 becomes 5 (5120). Zero and negative sizes give one block.
TEST(CvQueue, InitialCapacityIsRoundedToWholeBlocks) {
  struct Case {
    int32_t init;
    int32_t capacity;
    bool spare;
  } cases[] = {{0, 1024, false},    {-5, 1024, false},   {1000, 1024, false},
               {1024, 1024, false}, {1025, 2048, true},  {3000, 3072, true},
               {2048, 2048, true},  {5000, 5120, true}};
  for (const auto& c : cases) {
    ProbeQueue q(c.init);
    EXPECT_EQ(q.Capacity(), c.capacity) << "init " << c.init;
    EXPECT_EQ(q.HasSpare(), c.spare) << "init " << c.init;
  }
}

// Null items are stored and counted like any other, so only Count tells an empty queue from a
// popped null.
TEST(CvQueue, EmptyQueueAndNullItems) {
  TCvQueue q(0);
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(q.Count(), 0);
  q.Push(nullptr);
  q.Push(Item(7));
  EXPECT_EQ(q.Count(), 2);
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(q.Count(), 1);
  EXPECT_EQ(q.Pop(), Item(7));
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(q.Count(), 0);
}

TEST(CvQueue, PushesGrowTheBufferByBlocks) {
  ProbeQueue q(1024);
  for (int i = 0; i < 1023; ++i) q.Push(Item(i));
  EXPECT_EQ(q.Capacity(), 1024);
  EXPECT_FALSE(q.HasSpare());
  // The queue grows when a push fills its last slot, so the 1024th push raises capacity from 1024
  // to 2048.
  q.Push(Item(1023));  // the 1024th push
  EXPECT_EQ(q.Capacity(), 2048);
  EXPECT_TRUE(q.HasSpare());
  for (int i = 1024; i < 2048; ++i) q.Push(Item(i));
  EXPECT_EQ(q.Capacity(), 3072);
}

TEST(CvQueue, OrderAndCountAcrossGrowthAndCompaction) {
  ProbeQueue q(1024);
  const int n = 5000;
  for (int i = 0; i < n; ++i) {
    q.Push(Item(i + 1));
    ASSERT_EQ(q.Count(), i + 1);
  }
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(q.Pop(), Item(i + 1)) << "pop " << i;
    ASSERT_EQ(q.Count(), n - i - 1);
    // Compaction keeps the pop index below 2048 throughout, even though 5000 items pass through.
    ASSERT_LT(q.PopIndex(), 2048);
    ASSERT_LE(q.PopIndex(), q.PushIndex());
  }
  EXPECT_EQ(q.Pop(), nullptr);
}

TEST(CvQueue, CompactionThatEmptiesTheQueueResetsBothIndexes) {
  ProbeQueue q(1024);
  for (int i = 0; i < 2048; ++i) q.Push(Item(i + 1));
  for (int i = 0; i < 2047; ++i) q.Pop();
  EXPECT_EQ(q.PopIndex(), 2047);
  EXPECT_EQ(q.Pop(), Item(2048));
  // The pop that empties the queue resets both indexes to 0, and the queue works normally
  // afterwards.
  EXPECT_EQ(q.PopIndex(), 0);
  EXPECT_EQ(q.PushIndex(), 0);
  EXPECT_EQ(q.Count(), 0);
  q.Push(Item(99));
  EXPECT_EQ(q.Pop(), Item(99));
}

TEST(CvQueue, MatchesAFifoModelUnderMixedTraffic) {
  TCvQueue q(1024);
  std::deque<void*> model;
  std::mt19937 rng(12345);
  uintptr_t next = 1;
  for (int step = 0; step < 200000; ++step) {
    // Pushes slightly favoured so the queue both grows and compacts often.
    if (rng() % 100 < 52) {
      void* it = (rng() % 50 == 0) ? nullptr : Item(next++);
      q.Push(it);
      model.push_back(it);
    } else {
      void* expect = nullptr;
      if (!model.empty()) {
        expect = model.front();
        model.pop_front();
      }
      ASSERT_EQ(q.Pop(), expect) << "step " << step;
    }
    ASSERT_EQ(q.Count(), static_cast<int32_t>(model.size()));
  }
}

TEST(CvQueue, CapacityWriteOnlyGrows) {
  TCvQueue q(1024);
  // SetCapacity ignores sizes at or below the current one and rounds larger sizes up to whole
  // blocks, so 5000 becomes 5120.
  q.SetCapacity(1024);
  EXPECT_EQ(q.Capacity(), 1024);
  q.SetCapacity(10);
  EXPECT_EQ(q.Capacity(), 1024);
  q.SetCapacity(5000);
  EXPECT_EQ(q.Capacity(), 5120);
  q.SetCapacity(-1);
  EXPECT_EQ(q.Capacity(), 5120);
}

TEST(CvQueue, CapacityBeyondTheLimitFailsAndLeavesTheQueueWorking) {
  TCvQueue q(1024);
  q.Push(Item(1));
  // The failed allocation leaves the old buffer and its items in place.
  EXPECT_THROW(q.SetCapacity(INT32_MAX), std::bad_alloc);
  EXPECT_EQ(q.Capacity(), 1024);
  q.Push(Item(2));
  EXPECT_EQ(q.Pop(), Item(1));
  EXPECT_EQ(q.Pop(), Item(2));
}

// Several producers, one consumer: every item arrives once, and each
// producer's items arrive in the order it pushed them.
TEST(CvQueue, ManyProducersOneConsumer) {
  TCvQueue q(1024);
  constexpr int kProducers = 4;
  constexpr uintptr_t kPerProducer = 40000;
  std::atomic<bool> stopCounting{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&q, p] {
      // The producer number sits in the high 32 bits and a sequence from 1 in the low bits, so no
      // item is null and the consumer can check each producer's order.
      for (uintptr_t i = 1; i <= kPerProducer; ++i) q.Push(Item((static_cast<uintptr_t>(p) << 32) | i));
    });
  }
  // Count is read without the lock while others push and pop.
  std::thread counter([&] {
    while (!stopCounting.load()) {
      int32_t c = q.Count();
      ASSERT_GE(c, 0);
      ASSERT_LE(c, static_cast<int32_t>(kProducers * kPerProducer));
    }
  });
  std::vector<uintptr_t> last(kProducers, 0);
  uintptr_t received = 0;
  while (received < kProducers * kPerProducer) {
    void* it = q.Pop();
    if (!it) {
      std::this_thread::yield();
      continue;
    }
    auto v = reinterpret_cast<uintptr_t>(it);
    auto p = static_cast<size_t>(v >> 32);
    uintptr_t seq = v & 0xFFFFFFFFu;
    ASSERT_LT(p, last.size());
    // Each producer's items must arrive one after another, with no gaps or repeats.
    ASSERT_EQ(seq, last[p] + 1) << "producer " << p;
    last[p] = seq;
    ++received;
  }
  for (auto& t : producers) t.join();
  stopCounting = true;
  counter.join();
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(q.Count(), 0);
}

TEST(CvQueue, ManyProducersManyConsumers) {
  TCvQueue q(1024);
  constexpr int kThreads = 3;
  constexpr uintptr_t kPerProducer = 30000;
  constexpr uintptr_t kTotal = kThreads * kPerProducer;
  std::vector<std::atomic<int>> seen(kTotal);
  std::atomic<uintptr_t> popped{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kThreads; ++p) {
    threads.emplace_back([&q, p] {
      // Items 1 to 90000 are spread over three producers, and consumers run alongside them.
      for (uintptr_t i = 0; i < kPerProducer; ++i) q.Push(Item(p * kPerProducer + i + 1));
    });
    threads.emplace_back([&] {
      while (popped.load() < kTotal) {
        if (void* it = q.Pop()) {
          // seen[value - 1] counts how many times each item was popped; every count must end at 1.
          seen[reinterpret_cast<uintptr_t>(it) - 1].fetch_add(1);
          popped.fetch_add(1);
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (uintptr_t i = 0; i < kTotal; ++i) ASSERT_EQ(seen[i].load(), 1) << "item " << i;
  EXPECT_EQ(q.Count(), 0);
}

}  // namespace
