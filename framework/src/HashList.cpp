/*
 * Chained hash table from string keys to untyped pointers: each bucket holds a singly linked chain
 * with the newest item first. Find returns the address of the link that points at a match, or at
 * the chain's null end, so Remove and RemoveValue can unlink in place. Each item removal goes
 * through Delete, which hands the value to OnDeletion when it is set.
 */
#include "tessel/HashList.h"

#include "tessel/TextCodec.h"

// A size of zero becomes one bucket, so the modulo in every lookup never divides by zero.
THashList::THashList(uint32_t Size) : Buckets(Size == 0 ? 1 : Size, nullptr) {}

THashList::~THashList() { Clear(); }

uint32_t THashList::HashOf(std::string_view Key) const {
  uint32_t h = 0;
  // Rotates h left by 2 bits, then XORs in one UTF-16 unit: "AB" gives 0x41, then 0x104 ^ 0x42 =
  // 0x146.
  auto mix = [&h](uint32_t unit) { h = ((h << 2) | (h >> 30)) ^ unit; };
  for (size_t i = 0; i < Key.size();) {
    int32_t decoded = NextCodePoint(Key, i);
    uint32_t cp = decoded < 0 ? 0xFFFD : static_cast<uint32_t>(decoded);  // as Utf8ToUtf16 reads it
    // Code points above the BMP hash as their surrogate pair: U+1F600 mixes 0xD83D, then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      mix(0xD800 + (cp >> 10));
      mix(0xDC00 + (cp & 0x3FF));
    } else {
      mix(cp);
    }
  }
  return h;
}

PPHashItem THashList::Find(const std::string& Key) const {
  auto* link = const_cast<PPHashItem>(&Buckets[HashOf(Key) % Buckets.size()]);
  while (*link && (*link)->Key != Key) link = &(*link)->Next;
  return link;
}

void THashList::Delete(THashItem* item) {
  if (OnDeletion) OnDeletion(item->Value);
  delete item;
}

void THashList::Add(const std::string& Key, void* Value) {
  PHashItem& head = Buckets[HashOf(Key) % Buckets.size()];
  // There is no duplicate check: the new item goes first in its chain, so Find returns it and any
  // older item with that key is shadowed.
  head = new THashItem{head, Key, Value};
}

void THashList::Remove(const std::string& Key) {
  PPHashItem link = Find(Key);
  if (THashItem* item = *link) {
    *link = item->Next;
    Delete(item);
  }
}

bool THashList::Modify(const std::string& Key, void* Value) {
  THashItem* item = *Find(Key);
  if (!item) return false;
  if (OnDeletion) OnDeletion(item->Value);
  item->Value = Value;
  return true;
}

void* THashList::ValueOf(const std::string& Key) const {
  THashItem* item = *Find(Key);
  return item ? item->Value : nullptr;
}

bool THashList::FindKey(const std::string& Key) const { return *Find(Key) != nullptr; }

void THashList::Clear() {
  for (PHashItem& head : Buckets) {
    while (THashItem* item = head) {
      head = item->Next;
      Delete(item);
    }
  }
}

int THashList::RemoveValue(void* Value) {
  int n = 0;
  for (PHashItem& head : Buckets) {
    for (PPHashItem link = &head; *link;) {
      THashItem* item = *link;
      if (item->Value == Value) {
        *link = item->Next;
        Delete(item);
        ++n;
      } else {
        link = &item->Next;
      }
    }
  }
  return n;
}

void THashList::StartEnum() {
  FEnumIndex = 0;
  FCurrItem = nullptr;
}

bool THashList::EnumValue(void*& Value) {
  // Steps past the current item, then on to the next non-empty bucket; this relies on FCurrItem
  // still being in the table between calls.
  if (FCurrItem) FCurrItem = FCurrItem->Next;
  while (!FCurrItem && FEnumIndex < Buckets.size()) FCurrItem = Buckets[FEnumIndex++];
  if (!FCurrItem) return false;
  Value = FCurrItem->Value;
  return true;
}
