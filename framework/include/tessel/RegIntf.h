// The framework registry: a hierarchical key/value store on one XML file.
// Key paths are "\"-separated; there is one current key per registry
// object, shared by every user of the service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessel/Intf.h"
#include "tessel/SysUtils.h"

struct IRegistry : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{80140700-9F09-4FB1-B9B3-D4B987DDC04A}");

  // Makes the key the current one (creating missing keys when asked);
  // false, and no current key, when the path does not resolve.
  virtual bool OpenKey(const std::string& key, bool canCreate) = 0;
  virtual bool DeleteKey(const std::string& key) = 0;
  virtual bool KeyExists(const std::string& key) = 0;
  // Append to `names` (not cleared; nothing when it is null or there is no
  // current key) the current key's subkeys or value names, in file order.
  virtual void GetKeyNames(std::vector<std::string>* names) = 0;
  virtual void GetValueNames(std::vector<std::string>* names) = 0;
  virtual bool DeleteValue(const std::string& name) = 0;
  virtual bool ValueExists(const std::string& name) = 0;

  // True with the converted value when the current key has the value;
  // otherwise false with false/0/empty. Stored text that does not convert
  // raises EConvertError.
  virtual bool ReadBool(const std::string& name, bool& value) = 0;
  virtual bool ReadDateTime(const std::string& name, TDateTime& value) = 0;
  virtual bool ReadFloat(const std::string& name, double& value) = 0;
  virtual bool ReadInteger(const std::string& name, int32_t& value) = 0;
  virtual bool ReadString(const std::string& name, std::string& value) = 0;
  // The value when present, else `def`; a conversion error still raises.
  virtual bool ReadBoolDef(const std::string& name, bool def) = 0;
  virtual TDateTime ReadDateTimeDef(const std::string& name, TDateTime def) = 0;
  virtual double ReadFloatDef(const std::string& name, double def) = 0;
  virtual int32_t ReadIntegerDef(const std::string& name, int32_t def) = 0;
  virtual std::string ReadStringDef(const std::string& name, const std::string& def) = 0;

  // Set a value of the current key (nothing without one); only SaveData
  // takes changes to the file.
  virtual void WriteBool(const std::string& name, bool value) = 0;
  virtual void WriteDateTime(const std::string& name, TDateTime value) = 0;
  virtual void WriteFloat(const std::string& name, double value) = 0;
  virtual void WriteInteger(const std::string& name, int32_t value) = 0;
  virtual void WriteString(const std::string& name, const std::string& value) = 0;
  // Writes the file when anything changed since it was opened or last saved.
  virtual void SaveData() = 0;
};
