#include "cvunits/CvQueue.h"

#include <cstring>
#include <new>

namespace {
// Pops after which the buffer is compacted.
constexpr int32_t kCompactAt = 2048;
// Slots per growth block; capacities are whole multiples of it.
constexpr int64_t kBlockSlots = 1024;
// Growth on a full buffer.
constexpr int32_t kGrowBy = 1024;
}  // namespace

// Holds the queue's lock for a scope, released on every way out.
class TCvQueue::TLockScope {
 public:
  explicit TLockScope(TCvQueue& q) : q_(q) { q_.Lock(); }
  ~TLockScope() { q_.UnLock(); }

 private:
  TCvQueue& q_;
};

TCvQueue::TCvQueue(int32_t InitCapacity) {
  Inernal_SetCapacity(InitCapacity < 1024 ? 1024 : InitCapacity);
}

TCvQueue::~TCvQueue() {
  delete[] FBuff;
  delete[] FTmpBuff;
}

void TCvQueue::Lock() { FCS.Enter(); }

void TCvQueue::UnLock() { FCS.Leave(); }

void TCvQueue::Inernal_SetCapacity(int32_t n) {
  if (n <= FCapacity) return;
  const int64_t slots = (static_cast<int64_t>(n) + kBlockSlots - 1) / kBlockSlots * kBlockSlots;
  if (slots > INT32_MAX) throw std::bad_alloc();
  const auto newCap = static_cast<int32_t>(slots);

  // Allocate everything first, so a failure leaves the queue as it was.
  void** buff = new void*[newCap]();
  void** spare = nullptr;
  if (newCap >= kCompactAt) {
    try {
      spare = new void*[newCap];
    } catch (...) {
      delete[] buff;
      throw;
    }
  }
  if (FCapacity > 0) std::memcpy(buff, FBuff, sizeof(void*) * static_cast<size_t>(FCapacity));
  delete[] FBuff;
  delete[] FTmpBuff;
  FBuff = buff;
  FTmpBuff = spare;
  FCapacity = newCap;
}

void TCvQueue::Push(void* AItem) {
  TLockScope g(*this);
  // Growing before storing keeps the queue unchanged when growth fails; the
  // capacities reached are those of growing right after the store.
  if (FPushIndex + 1 >= FCapacity) Inernal_SetCapacity(FCapacity + kGrowBy);
  FBuff[FPushIndex] = AItem;
  ++FPushIndex;
  FCount.fetch_add(1);
}

void* TCvQueue::Pop() {
  TLockScope g(*this);
  if (FPopIndex == FPushIndex) return nullptr;
  void* item = FBuff[FPopIndex];
  ++FPopIndex;
  FCount.fetch_sub(1);
  if (FPopIndex == kCompactAt) {
    // FPopIndex <= FPushIndex < FCapacity, so the spare buffer exists here.
    std::memset(FTmpBuff, 0, sizeof(void*) * static_cast<size_t>(FCapacity));
    std::memcpy(FTmpBuff, FBuff + kCompactAt, sizeof(void*) * static_cast<size_t>(FCapacity - kCompactAt));
    std::swap(FBuff, FTmpBuff);
    FPopIndex = 0;
    FPushIndex -= kCompactAt;
  }
  return item;
}

int32_t TCvQueue::Count() const { return FCount.load(); }

int32_t TCvQueue::Capacity() {
  TLockScope g(*this);
  return FCapacity;
}

void TCvQueue::SetCapacity(int32_t Value) {
  TLockScope g(*this);
  Inernal_SetCapacity(Value);
}
