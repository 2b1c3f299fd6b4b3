// How services describe themselves to the service directory.
#pragma once

#include <string>

#include "tessel/Intf.h"

struct ISvcInfo : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{A4AC764B-1306-4FC3-9A0F-524B25C56992}");
  virtual std::string GetModuleName() = 0;
  virtual std::string GetTitle() = 0;
  virtual std::string GetVersion() = 0;
  virtual std::string GetComments() = 0;
};

struct TSvcInfoRec {
  std::string ModuleName;
  std::string GUID;  // the name the service is registered under
  std::string Title;
  std::string Version;
  std::string Comments;
};

// Supplied by the asker; only ever passed as an argument, never looked up.
struct ISvcInfoGetter : IInterface {
  virtual void AddSvcInfo(const TSvcInfoRec& info) = 0;
};

struct ISvcInfoEx : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{11C9CC87-02F6-4EEF-98DD-388752E7BABD}");
  virtual void GetSvcInfo(ISvcInfoGetter* getter) = 0;
};
