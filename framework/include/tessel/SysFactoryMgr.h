// The process-wide factory manager: the registered factories, the name
// index and the names that were looked up without result.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tessel/Exception.h"
#include "tessel/FactoryIntf.h"
#include "tessel/HashList.h"

TESSEL_DECLARE_EXCEPTION(ERegistryIntfException, Exception);

// The registered factories in registration order; owns them.
class TSysFactoryList {
 public:
  TSysFactoryList() = default;
  ~TSysFactoryList();
  TSysFactoryList(const TSysFactoryList&) = delete;
  TSysFactoryList& operator=(const TSysFactoryList&) = delete;

  int Add(TFactory* aFactory);
  // The first occurrence's former position, or -1.
  int Remove(TFactory* aFactory);
  // The first factory that Supports the name, or -1.
  int IndexOf(const std::string& IntfName) const;
  TFactory* FindFactory(const std::string& IntfName) const;
  // Raises Exception(_Err_IntfNotFound) when no factory serves the name.
  TFactory* GetFactory(const std::string& IntfName) const;
  TFactory* Items(int Index) const { return FList.at(static_cast<size_t>(Index)); }
  int Count() const { return static_cast<int>(FList.size()); }
  // Frees every factory still listed, the last registered first.
  void FreeAll();

 private:
  std::vector<TFactory*> FList;
};

class TSysFactoryManager : public Implements<TIntfObj, IEnumKey> {
 public:
  TSysFactoryManager();
  ~TSysFactoryManager() override;

  void RegisterFactory(TFactory* aIntfFactory);
  // Drops every index entry of the factory, lets its object go and takes
  // it off the list; the factory itself is not freed.
  void UnRegisterFactory(TFactory* aFactory);
  TFactory* FindFactory(const std::string& IntfName);
  bool Exists(const std::string& IntfName);
  void ReleaseIntf();
  void EnumKey(const std::string& name) override;
  TSysFactoryList& FactoryList() { return FSysFactoryList; }

  // Serialises lookups, registration and the walks over the factories
  // between threads; recursive, so a factory may look services up while
  // it is being asked.
  std::recursive_mutex& Lock() { return FLock; }

 private:
  std::recursive_mutex FLock;
  THashList FIndexList{256};
  std::vector<std::string> FKeyList;
  TSysFactoryList FSysFactoryList;
};

// Created on first use; freed by TesselCoreUnitEnd.
TSysFactoryManager* FactoryManager();
