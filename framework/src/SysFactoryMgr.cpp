#include "tessel/SysFactoryMgr.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "CoreUnit.h"
#include "tessel/SysMsg.h"
#include "tessel/TextCodec.h"

// ---- TFactory, TObjRef ----

bool TFactory::GetObj(TObject*&, bool&) { return false; }

IPtr<IObjRef> TFactory::GetObjRef() {
  TObject* obj = nullptr;
  bool autoFree = false;
  if (!GetObj(obj, autoFree)) return IPtr<IObjRef>(new TObjRef(nullptr, false));
  return IPtr<IObjRef>(new TObjRef(obj, autoFree));
}

void TFactory::RegisterSelf() {
  if (FRegistered) return;
  FactoryManager()->RegisterFactory(this);
  FRegistered = true;
}

void TFactory::UnRegisterSelf() {
  if (!std::exchange(FRegistered, false)) return;
  FactoryManager()->UnRegisterFactory(this);
}

TObjRef::~TObjRef() {
  if (FAutoFree && FObj) DisposeObject(FObj);
}

void DisposeObject(TObject* obj) {
  if (!obj) return;
  if (!obj->IsRefCounted()) {
    delete obj;
    return;
  }
  // A counted object goes with its last reference: take one and drop it.
  IPtr<IInterface> ref;
  if (Supports<IInterface>(obj, ref)) return;  // ref's release frees it when it was the last
  auto* counted = dynamic_cast<TInterfacedObject*>(obj);
  if (counted && counted->RefCount() == 0) delete obj;
}

// ---- TSysFactoryList ----

TSysFactoryList::~TSysFactoryList() { FreeAll(); }

int TSysFactoryList::Add(TFactory* aFactory) {
  FList.push_back(aFactory);
  return Count() - 1;
}

int TSysFactoryList::Remove(TFactory* aFactory) {
  auto it = std::find(FList.begin(), FList.end(), aFactory);
  if (it == FList.end()) return -1;
  int index = static_cast<int>(it - FList.begin());
  FList.erase(it);
  return index;
}

int TSysFactoryList::IndexOf(const std::string& IntfName) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->Supports(IntfName)) return static_cast<int>(i);
  return -1;
}

TFactory* TSysFactoryList::FindFactory(const std::string& IntfName) const {
  int i = IndexOf(IntfName);
  return i < 0 ? nullptr : FList[static_cast<size_t>(i)];
}

TFactory* TSysFactoryList::GetFactory(const std::string& IntfName) const {
  TFactory* f = FindFactory(IntfName);
  if (!f) throw Exception(_Err_IntfNotFound, {IntfName});
  return f;
}

void TSysFactoryList::FreeAll() {
  while (!FList.empty()) {
    TFactory* f = FList.back();
    delete f;  // a registered factory takes itself off the list
    if (!FList.empty() && FList.back() == f) FList.pop_back();
  }
}

// ---- TSysFactoryManager ----

TSysFactoryManager::TSysFactoryManager() = default;

TSysFactoryManager::~TSysFactoryManager() {
  // The factories go first: each one unregisters through this manager,
  // which must still have its index and lists.
  FSysFactoryList.FreeAll();
}

void TSysFactoryManager::RegisterFactory(TFactory* aIntfFactory) {
  std::lock_guard lock(FLock);
  FSysFactoryList.Add(aIntfFactory);
  for (size_t i = FKeyList.size(); i-- > 0;) {
    if (aIntfFactory->Supports(FKeyList[i])) {
      FIndexList.Add(FKeyList[i], aIntfFactory);
      FKeyList.erase(FKeyList.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void TSysFactoryManager::UnRegisterFactory(TFactory* aFactory) {
  if (!aFactory) return;
  std::lock_guard lock(FLock);
  aFactory->EnumKeys(this);
  // A multi-GUID factory also serves its names in other letter case, and
  // those index entries are not among the names it reports.
  FIndexList.RemoveValue(aFactory);
  try {
    aFactory->ReleaseIntf();
  } catch (...) {
    // Called from the factory's destructor, which cannot pass errors on;
    // the factory still has to leave the list.
  }
  FSysFactoryList.Remove(aFactory);
}

TFactory* TSysFactoryManager::FindFactory(const std::string& IntfName) {
  std::lock_guard lock(FLock);
  if (void* v = FIndexList.ValueOf(IntfName)) return static_cast<TFactory*>(v);
  for (const std::string& k : FKeyList)
    if (SameText(k, IntfName)) return nullptr;
  TFactory* f = FSysFactoryList.FindFactory(IntfName);
  if (f) FIndexList.Add(IntfName, f);
  else FKeyList.push_back(IntfName);
  return f;
}

bool TSysFactoryManager::Exists(const std::string& IntfName) {
  std::lock_guard lock(FLock);
  return FSysFactoryList.IndexOf(IntfName) >= 0;
}

void TSysFactoryManager::ReleaseIntf() {
  std::lock_guard lock(FLock);
  int n = FSysFactoryList.Count();
  for (int i = 0; i < n && i < FSysFactoryList.Count(); ++i) FSysFactoryList.Items(i)->ReleaseIntf();
}

void TSysFactoryManager::EnumKey(const std::string& name) {
  std::lock_guard lock(FLock);
  FIndexList.Remove(name);
}

// ---- process-wide manager ----

namespace {
std::atomic<TSysFactoryManager*> g_manager{nullptr};
std::mutex g_managerCreate;
}  // namespace

TSysFactoryManager* FactoryManager() {
  TSysFactoryManager* m = g_manager.load(std::memory_order_acquire);
  if (m) return m;
  std::lock_guard lock(g_managerCreate);
  m = g_manager.load(std::memory_order_acquire);
  if (!m) {
    m = new TSysFactoryManager;
    g_manager.store(m, std::memory_order_release);
  }
  return m;
}

void tessel_detail::FreeFactoryManager() {
  // The factories freed here unregister through FactoryManager(), so the
  // manager stays reachable until it is gone.
  TSysFactoryManager* m = g_manager.load(std::memory_order_acquire);
  delete m;
  g_manager.store(nullptr, std::memory_order_release);
}
