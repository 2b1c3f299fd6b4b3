// The framework registry object on its XML file, and how the framework
// finds that file (Root.ini [Default] Reg beside the program).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tessel/Intf.h"
#include "tessel/MenuRegIntf.h"
#include "tessel/RegIntf.h"
#include "tessel/SvcInfoIntf.h"

// The registry file cannot be opened or created: "打开注册表出错：" and why.
TESSEL_DECLARE_EXCEPTION(ERegistryException, Exception);
// A name or value that the XML file could not hold, or a save that failed.
TESSEL_DECLARE_EXCEPTION(EXMLDocError, Exception);

namespace pugi {
class xml_document;
class xml_node_struct;
}  // namespace pugi

class TRegObj : public Implements<TInterfacedObject, IMenuReg, ISvcInfo, IRegistry> {
 public:
  // Opens the file, creating it with an empty root element "Doc" when it
  // is missing, then refreshes the path variables in memory.
  explicit TRegObj(const std::string& fileName);
  ~TRegObj() override;

  const std::string& RegFile() const { return FRegFile; }

  // The text of every value of `key` and of all keys below it, depth-first
  // in document order (a key's own values, then each subkey with everything
  // below it), as the registry would read them key by key through
  // OpenKey/GetValueNames/ReadString. Walks the tree in memory with a stack
  // of its own: a list may nest deeper than any call stack, and opening each
  // key by its whole path grows with the square of the depth. Leaves the
  // current key as it was. Any thread.
  std::vector<std::string> ValuesBelow(const std::string& key);

  // IRegistry
  bool OpenKey(const std::string& key, bool canCreate) override;
  bool DeleteKey(const std::string& key) override;
  bool KeyExists(const std::string& key) override;
  void GetKeyNames(std::vector<std::string>* names) override;
  void GetValueNames(std::vector<std::string>* names) override;
  bool DeleteValue(const std::string& name) override;
  bool ValueExists(const std::string& name) override;
  bool ReadBool(const std::string& name, bool& value) override;
  bool ReadDateTime(const std::string& name, TDateTime& value) override;
  bool ReadFloat(const std::string& name, double& value) override;
  bool ReadInteger(const std::string& name, int32_t& value) override;
  bool ReadString(const std::string& name, std::string& value) override;
  bool ReadBoolDef(const std::string& name, bool def) override;
  TDateTime ReadDateTimeDef(const std::string& name, TDateTime def) override;
  double ReadFloatDef(const std::string& name, double def) override;
  int32_t ReadIntegerDef(const std::string& name, int32_t def) override;
  std::string ReadStringDef(const std::string& name, const std::string& def) override;
  void WriteBool(const std::string& name, bool value) override;
  void WriteDateTime(const std::string& name, TDateTime value) override;
  void WriteFloat(const std::string& name, double value) override;
  void WriteInteger(const std::string& name, int32_t value) override;
  void WriteString(const std::string& name, const std::string& value) override;
  void SaveData() override;

  // IMenuReg
  void RegMenu(const std::string& key, const std::string& path) override;
  void UnRegMenu(const std::string& key) override;
  void RegToolItem(const std::string& key, const std::string& caption, const std::string& hint) override;
  void UnRegToolItem(const std::string& key) override;

  // ISvcInfo
  std::string GetModuleName() override;
  std::string GetTitle() override;
  std::string GetVersion() override;
  std::string GetComments() override;

 private:
  void LoadRegistryFile(const std::string& fileName);
  void RefreshPathVariables();
  pugi::xml_node_struct* GetNode(const std::string& keyPath, bool create);
  bool ReadValue(const std::string& name, std::string& text);
  void WriteValue(const std::string& name, const std::string& text);

  std::string FRegFile;
  std::unique_ptr<pugi::xml_document> FXMLDoc;
  bool FChanged = false;
  pugi::xml_node_struct* FCurrNode = nullptr;
  // Keeps a current key alive after DeleteKey removed it from the file's
  // tree, so that operations on it change nothing that gets saved.
  std::unique_ptr<pugi::xml_document> FDetached;
  std::recursive_mutex FLock;
};

// The registry file's full name: the program folder followed by Root.ini
// [Default] Reg ("Config.xml" when the file, section or key is missing).
std::string RegistryFileName();
// Creator for the framework's IRegistry factory: a new TRegObj on
// RegistryFileName(). Raises ERegistryException when the file cannot be opened.
TObject* CreateRegObj(int32_t param);
