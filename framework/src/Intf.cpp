/*
 * Runtime support for the object and interface model: TObject reports its class name from RTTI,
 * GUIDs convert to and from brace-wrapped hex text, and Supports probes an object or interface for
 * an interface ID. Supports keeps only the yes-or-no answer and releases the reference the probe
 * returned.
 */
#include "tessel/Intf.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

TObject::~TObject() = default;

std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, so std::free releases it; on a nonzero status the
  // mangled name is used as it stands.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  // Drop namespace qualifiers of the class itself, not those inside
  // template arguments: "ns::TFoo" reads as "TFoo".
  int depth = 0;
  size_t cut = 0;
  // Only a "::" at template depth 0 moves the cut: "ns::TBox<ns::TItem>" becomes
  // "TBox<ns::TItem>".
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') cut = i + 2;
  }
  return name.substr(cut);
}

// The base class answers no interface at all; only overrides can hand one out.
HRESULT TObject::GetInterface(const TGUID&, void**) { return E_NOINTERFACE; }

std::string GUIDToString(const TGUID& g) {
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

TGUID StringToGUID(std::string_view s) {
  TGUID g;
  if (!TGUID::TryParse(s, g)) throw EConvertError("'" + std::string(s) + "' is not a valid GUID value");
  return g;
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

bool Supports(TObject* obj, const TGUID& iid) {
  void* p = nullptr;
  if (!obj || obj->GetInterface(iid, &p) != S_OK || !p) return false;
  // The probe added a reference that nobody keeps, so it is dropped here.
  static_cast<IInterface*>(p)->_Release();
  return true;
}

bool Supports(IInterface* src, const TGUID& iid) {
  void* p = nullptr;
  if (!src || src->QueryInterface(iid, &p) != S_OK || !p) return false;
  static_cast<IInterface*>(p)->_Release();
  return true;
}

void RaiseIntfCastError() { throw EIntfCastError("Interface not supported"); }
