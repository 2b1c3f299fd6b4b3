// An unbounded, non-blocking first-in-first-out queue of untyped pointers.
// The queue never reads through its items and never frees them; a null item
// is queued like any other. Pop on an empty queue answers null at once.
//
// Buffers grow in whole blocks of 1024 slots (8192 bytes with 8-byte
// pointers), so capacities are the same multiples of 1024 whatever the
// pointer size. From 2048 slots on, a spare buffer of the same size is kept
// so that compaction (every 2048th pop) never allocates.
#pragma once

#include <atomic>
#include <cstdint>

#include "cvunits/CvCriticalSection.h"

class TCvQueue {
 public:
  // Sized for max(InitCapacity, 1024) slots, rounded up to whole blocks.
  explicit TCvQueue(int32_t InitCapacity = 1024);
  TCvQueue(const TCvQueue&) = delete;
  TCvQueue& operator=(const TCvQueue&) = delete;
  // Items still queued are not freed: their owner pops and frees them first.
  ~TCvQueue();

  void Push(void* AItem);
  // The oldest item, or null when the queue is empty.
  void* Pop();
  // A snapshot taken without the lock: another thread may change it at once,
  // so a caller that acts on it must still accept a null from Pop.
  int32_t Count() const;

  int32_t Capacity();
  // Grows to at least Value slots; never shrinks.
  void SetCapacity(int32_t Value);

 protected:
  int32_t FCapacity = 0;
  void** FTmpBuff = nullptr;
  void** FBuff = nullptr;
  TCvCriticalSection FCS;
  int32_t FPushIndex = 0;
  int32_t FPopIndex = 0;

 private:
  class TLockScope;
  void Lock();
  void UnLock();
  // The growth step; the caller holds the lock.
  void Inernal_SetCapacity(int32_t n);

  // Pushes minus pops, kept beside the indexes so that Count needs no lock
  // and never sees the two indexes halfway through a compaction.
  std::atomic<int32_t> FCount{0};
};
