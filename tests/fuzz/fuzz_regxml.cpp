// The registry file reader on any bytes: it opens the file or refuses it
// with ERegistryException, never crashes; and what it opened it saves in a
// form that it opens again with the same keys.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tessel/ProgramFolder.h"
#include "tessel/RegObj.h"

namespace {

std::vector<std::string> RootKeys(IRegistry* reg) {
  std::vector<std::string> names;
  if (!reg->OpenKey("", false)) std::abort();
  reg->GetKeyNames(&names);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/fuzz-regxml-XXXXXX";
    std::string d = std::string(mkdtemp(tmpl)) + "/";
    SetProgramFolder(d);
    std::atexit([] { std::filesystem::remove_all(ProgramFolder()); });
    return d;
  }();
  const std::string file = dir + "Config.xml";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  std::vector<std::string> before;
  try {
    IPtr<IRegistry> reg(new TRegObj(file));
    before = RootKeys(reg.get());
    reg->WriteString("FUZZ", "<&\"'>\t\n");
    reg->SaveData();
  } catch (const ERegistryException&) {
    return 0;
  }
  // A saved file that does not open again, or opens with other keys, is a fault.
  IPtr<IRegistry> again(new TRegObj(file));
  if (RootKeys(again.get()) != before || again->ReadStringDef("FUZZ", "") != "<&\"'>\t\n") std::abort();
  return 0;
}
