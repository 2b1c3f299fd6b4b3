// Lockable string lists.
//
// THashedLockStringList: an ordered list of (name, object) entries with a
// hashed, case-insensitive name lookup (names match when their upper-case
// forms are equal, code point by code point). It carries a recursive lock but never
// takes it itself; the code that uses the list decides.
//
// TCvObjectList<T>: a THashedLockStringList that owns T objects. Lookup,
// removal, sorting and clearing take the list's lock; adding and indexed
// access do not, so code that adds while other threads may use the list
// holds Lock() around that work.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cvunits/CvCriticalSection.h"
#include "tessel/Exception.h"

// Raised for an index outside 0 .. Count() - 1.
TESSEL_DECLARE_EXCEPTION(EStringListError, Exception);

class THashedLockStringList;
// Compares the entries at two indexes of the list: negative, zero or positive.
using TStringListSortCompare =
    std::function<int(THashedLockStringList& List, int32_t Index1, int32_t Index2)>;

class THashedLockStringList {
 public:
  THashedLockStringList() = default;
  THashedLockStringList(const THashedLockStringList&) = delete;
  THashedLockStringList& operator=(const THashedLockStringList&) = delete;
  // Frees the lock and the entries, never the objects.
  virtual ~THashedLockStringList() = default;

  void Lock() { FRTLC.Enter(); }
  void UnLock() { FRTLC.Leave(); }

  // The string-list operations below take no lock.
  int32_t Add(const std::string& S) { return AddObject(S, nullptr); }
  int32_t AddObject(const std::string& S, void* AObject);
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const std::string& Strings(int32_t Index) const;
  void* Objects(int32_t Index) const;
  void SetObjects(int32_t Index, void* AObject);
  // Hashed and case-insensitive; with duplicates, the entry nearest the end.
  // -1 when the name is absent.
  int32_t IndexOf(const std::string& S);
  void Delete(int32_t Index);
  void Exchange(int32_t Index1, int32_t Index2);
  void Clear();

  // Sorts the entries with Compare (entries are exchanged in place, so
  // Compare sees the indexes as they stand).
  virtual void CustomSort(const TStringListSortCompare& Compare);

 protected:
  void CheckIndex(int32_t Index) const;

  TCvCriticalSection FRTLC;

 private:
  struct TItem {
    std::string name;
    std::string upper;
    void* object = nullptr;
  };
  std::vector<TItem> fItems;
  // Upper-case name -> last index; rebuilt on the first lookup after a change.
  std::unordered_map<std::string, int32_t> fIndex;
  bool fIndexValid = false;
};

template <class T>
class TCvObjectList : public THashedLockStringList {
 public:
  // Frees every object still listed, last entry first.
  ~TCvObjectList() override { ClearObject(); }

  // Appends; no check for an existing name.
  int32_t AddObject(const std::string& S, T* AObject) {
    return THashedLockStringList::AddObject(S, AObject);
  }
  T* GetObject(int32_t Index) const { return static_cast<T*>(Objects(Index)); }
  // The old object is not freed.
  void PutObject(int32_t Index, T* Value) { SetObjects(Index, Value); }

  void CustomSort(const TStringListSortCompare& Compare) override {
    std::lock_guard<TCvCriticalSection> g(FRTLC);
    THashedLockStringList::CustomSort(Compare);
  }

  // The object of the entry named S (nearest the end), null when absent.
  virtual T* IndexOfObject(const std::string& S) {
    std::lock_guard<TCvCriticalSection> g(FRTLC);
    int32_t i = IndexOf(S);
    return i < 0 ? nullptr : GetObject(i);
  }

  // Removes the entry and frees its object after the lock is released, so a
  // destructor that waits for another thread using the list cannot
  // deadlock. An index out of range does nothing.
  void FreeAndNilObject(int32_t Index) {
    T* obj = nullptr;
    {
      std::lock_guard<TCvCriticalSection> g(FRTLC);
      if (Index < 0 || Index >= Count()) return;
      obj = GetObject(Index);
      THashedLockStringList::Delete(Index);
    }
    delete obj;
  }
  void FreeAndNilObject(const std::string& S) {
    T* obj = nullptr;
    {
      std::lock_guard<TCvCriticalSection> g(FRTLC);
      int32_t i = IndexOf(S);
      if (i < 0) return;
      obj = GetObject(i);
      THashedLockStringList::Delete(i);
    }
    delete obj;
  }

  using THashedLockStringList::Delete;
  // Removes the entry named S without freeing its object.
  void Delete(const std::string& S) {
    std::lock_guard<TCvCriticalSection> g(FRTLC);
    int32_t i = IndexOf(S);
    if (i >= 0) THashedLockStringList::Delete(i);
  }

  // Frees every object, last entry first, inside the lock, then empties the
  // list. An entry's object is taken out of it before the object is
  // destroyed, so a destructor may remove its own entry or any other entry
  // (freeing those objects or not) without an object being freed twice or
  // skipped.
  virtual void ClearObject() {
    std::lock_guard<TCvCriticalSection> g(FRTLC);
    for (;;) {
      int32_t i = Count() - 1;
      while (i >= 0 && Objects(i) == nullptr) --i;
      if (i < 0) break;
      // Walk down from here; entries below keep their order whatever the
      // destructors remove, so the walk only restarts for added entries.
      while (i >= 0) {
        if (i >= Count()) i = Count() - 1;
        if (i < 0) break;
        T* obj = GetObject(i);
        if (obj) {
          SetObjects(i, nullptr);
          delete obj;
        }
        --i;
      }
    }
    Clear();
  }
};
