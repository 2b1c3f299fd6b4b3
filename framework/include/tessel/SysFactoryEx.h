// Factories that serve a list of GUIDs. Their names match without regard to
// letter case. Constructing one registers it; destroying it unregisters it;
// a list with any GUID already served is refused as a whole.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tessel/FactoryIntf.h"
#include "tessel/SvcInfoIntf.h"
#include "tessel/SysFactory.h"

class TBaseFactoryEx : public Implements<TFactory, ISvcInfoEx> {
 public:
  // Serves the listed GUIDs without an object (an empty list serves nothing).
  explicit TBaseFactoryEx(const std::vector<TGUID>& IIDs);
  ~TBaseFactoryEx() override;

  HRESULT GetIntf(const TGUID& IID, void** obj) override;
  void ReleaseIntf() override;
  bool Supports(const std::string& IntfName) override;
  void EnumKeys(IEnumKey* Intf) override;
  void GetSvcInfo(ISvcInfoGetter* getter) override;
  const std::vector<std::string>& IIDList() const { return FIIDList; }

 protected:
  struct Deferred {};
  TBaseFactoryEx(const std::vector<TGUID>& IIDs, Deferred);

  std::vector<std::string> FIIDList;
};

class TSingletonFactoryEx : public TBaseFactoryEx {
 public:
  // Raises Exception(_Err_IIDsParamIsEmpty) for an empty list.
  TSingletonFactoryEx(const std::vector<TGUID>& IIDs, TIntfCreatorFunc IntfCreatorFunc, bool IntfRelease = false);
  ~TSingletonFactoryEx() override;

  bool GetObj(TObject*& obj, bool& autoFree) override;
  HRESULT GetIntf(const TGUID& IID, void** obj) override;
  void ReleaseIntf() override;
  void GetSvcInfo(ISvcInfoGetter* getter) override;

 protected:
  TSingletonFactoryEx(const std::vector<TGUID>& IIDs, TIntfCreatorFunc IntfCreatorFunc, bool IntfRelease, Deferred);

  TIntfCreatorFunc FIntfCreatorFunc;
  bool FIntfRelease;
  // An object made for a refused request is freed when the next request
  // replaces it (unless the factory never frees its objects).
  TServedObject FObj;
};

class TObjFactoryEx : public TSingletonFactoryEx {
 public:
  // Raises Exception(_Err_IIDsParamIsEmpty) for an empty list, then
  // Exception(_Err_InstanceIsNil) for a nil Instance. A counted Instance is
  // always owned.
  TObjFactoryEx(const std::vector<TGUID>& IIDs, TObject* Instance, bool OwnsObj = false, bool IntfRelease = false);
  ~TObjFactoryEx() override;

  void ReleaseIntf() override;

 protected:
  bool FOwnsObj = false;
};
