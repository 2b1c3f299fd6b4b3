/*
 * Implements the unlocked list operations: entries sit in a vector in insertion order, each
 * keeping its upper-case name computed once when added. Every change only marks the name-to-index
 * map stale, and IndexOf rebuilds it on the next lookup, so a run of changes costs one rebuild.
 * Indexed accessors throw EStringListError when out of bounds.
 */
#include "cvunits/CvListObject.h"

#include <utility>

#include "tessel/TextCodec.h"

void THashedLockStringList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EStringListError("List index out of bounds (%d)", {Index});
}

int32_t THashedLockStringList::AddObject(const std::string& S, void* AObject) {
  fItems.push_back(TItem{S, UpperCase(S), AObject});
  fIndexValid = false;
  return Count() - 1;
}

const std::string& THashedLockStringList::Strings(int32_t Index) const {
  CheckIndex(Index);
  return fItems[static_cast<size_t>(Index)].name;
}

void* THashedLockStringList::Objects(int32_t Index) const {
  CheckIndex(Index);
  return fItems[static_cast<size_t>(Index)].object;
}

void THashedLockStringList::SetObjects(int32_t Index, void* AObject) {
  CheckIndex(Index);
  fItems[static_cast<size_t>(Index)].object = AObject;
}

int32_t THashedLockStringList::IndexOf(const std::string& S) {
  if (!fIndexValid) {
    fIndex.clear();
    // Later indexes overwrite earlier ones, so with duplicate names the map keeps the entry
    // nearest the end.
    for (size_t i = 0; i < fItems.size(); ++i) fIndex[fItems[i].upper] = static_cast<int32_t>(i);
    fIndexValid = true;
  }
  auto it = fIndex.find(UpperCase(S));
  return it == fIndex.end() ? -1 : it->second;
}

void THashedLockStringList::Delete(int32_t Index) {
  CheckIndex(Index);
  // Erasing shifts every later entry down by one, so the cached indexes are stale.
  fItems.erase(fItems.begin() + Index);
  fIndexValid = false;
}

void THashedLockStringList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(fItems[static_cast<size_t>(Index1)], fItems[static_cast<size_t>(Index2)]);
  fIndexValid = false;
}

void THashedLockStringList::Clear() {
  fItems.clear();
  fIndex.clear();
  fIndexValid = false;
}

// Heap sort: in place, O(n log n), and needs only Compare and Exchange on
// indexes, which is all an index-based comparison allows.
void THashedLockStringList::CustomSort(const TStringListSortCompare& Compare) {
  const int32_t n = Count();
  if (n < 2) return;
  auto siftDown = [&](int32_t root, int32_t end) {
    for (;;) {
      int32_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && Compare(*this, child, child + 1) < 0) ++child;
      if (Compare(*this, root, child) >= 0) return;
      Exchange(root, child);
      root = child;
    }
  };
  // Builds the heap from the last parent down; for n = 5 this starts at index 1.
  for (int32_t start = n / 2 - 1; start >= 0; --start) siftDown(start, n);
  for (int32_t end = n - 1; end > 0; --end) {
    // Moves the current maximum behind the shrinking heap, so the result ends up ascending under
    // Compare.
    Exchange(0, end);
    siftDown(0, end);
  }
}
