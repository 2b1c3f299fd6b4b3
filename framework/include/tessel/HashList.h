// String-to-pointer hash table with chained buckets; the factory manager's
// name index. Keys compare exactly; the table does not own the values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct THashItem {
  THashItem* Next = nullptr;
  std::string Key;
  void* Value = nullptr;
};
using PHashItem = THashItem*;
using PPHashItem = THashItem**;

// Told an item's value before the item is dropped or its value replaced;
// may change it.
using TDeletionEvent = std::function<void(void*& Value)>;

class THashList {
 public:
  // Size buckets (at least 1).
  explicit THashList(uint32_t Size);
  virtual ~THashList();
  THashList(const THashList&) = delete;
  THashList& operator=(const THashList&) = delete;

  // Puts the item at the head of its chain: an equal key added later hides
  // the earlier one until it is removed.
  void Add(const std::string& Key, void* Value);
  void Remove(const std::string& Key);
  // False for an absent key; otherwise OnDeletion sees the old value.
  bool Modify(const std::string& Key, void* Value);
  void* ValueOf(const std::string& Key) const;
  bool FindKey(const std::string& Key) const;
  void Clear();
  // Drops every item whose value is Value; answers how many went.
  int RemoveValue(void* Value);

  // Bucket 0 upwards, within a bucket the most recently added first.
  // Restart with StartEnum after Remove or Clear.
  void StartEnum();
  bool EnumValue(void*& Value);

  // Over the key's UTF-16 code units: h = rotl(h, 2) xor unit.
  virtual uint32_t HashOf(std::string_view Key) const;

  TDeletionEvent OnDeletion;

 private:
  PPHashItem Find(const std::string& Key) const;
  void Delete(THashItem* item);

  std::vector<PHashItem> Buckets;
  uint32_t FEnumIndex = 0;
  PHashItem FCurrItem = nullptr;
};
