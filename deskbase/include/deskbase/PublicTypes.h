// The vocabulary through which the program, its modules and the page bridge
// meet: records carried by pointer in window messages, the procedure types
// of the page-message sender and of handlers, the page script classes, and
// the process-wide hooks (one copy per process: this library is loaded once).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "deskbase/JsClass.h"
#include "deskbase/LockedText.h"
#include "deskbase/Method.h"
#include "deskbase/WinTypes.h"
#include "tessel/Exception.h"
#include "tessel/Intf.h"

// One child-form request, the WParam of the child-form window messages; the
// sender allocates it, the receiving page form releases it.
struct TCreateChildFormRecord {
  int32_t width = 0;
  int32_t height = 0;
  int32_t top = 0;
  int32_t left = 0;
  std::string _Type;
  std::string params;
  std::string FormId;
};
using PCreateChildFormRecord = TCreateChildFormRecord*;

// One download request, the WParam of window message 1624 to the main
// window; released by its receiver.
struct TDownFileMessageRecord {
  std::string url;
  std::string dir;
  std::string filename;
  std::string print;
};
using DownFileMessageRecord = TDownFileMessageRecord*;

// A page-window request; declared for modules.
struct TCreateFormRecord {
  int32_t width = 0;
  int32_t height = 0;
  int32_t form_left = 0;
  int32_t form_top = 0;
  std::string Caption;
  std::string url;
  std::string formId;
  bool center = false;
  bool min = false;
  bool max = false;
  bool close = false;
};
using PCreateFormRecord = TCreateFormRecord*;

// Declared for modules.
struct TSerialMessageRecord {
  std::string method_name;
};

// Sends the page message CefMethod with AParams in order to the process
// toProcess (0: the browser process); true when it was sent. A 64-bit
// integer goes as its low 32 bits; a value of another kind sets nothing at
// its position.
using TOnPostCefMessage = bool (*)(const std::string& CefMethod, const TValueList& AParams, int32_t toProcess);

// Handles one named page message in the browser process. Sender: the browser
// component that received it; AParams: every argument read as text (one sent
// as an integer or a Boolean arrives as ""). Sets Result when handled. A
// method bound to an object, so that a registration can tell whether it
// runs the same code as the one it meets (TMethod::SameCode).
using TOnMethodProcessMessageReceived =
    TMethod<void(TObject* Sender, int32_t sourceProcess, const std::string& AName,
                 const std::vector<std::string>& AParams, bool& Result)>;

// Handles one window message that reached the main window; may set Result.
using TOnModuleMessageEvent = std::function<void(TMessage& Message)>;

// Adds a page script object unless one of that JSName is already listed
// (names compare exactly, letter case included). Raises EJsError for a
// class without a descriptor.
void AddJsClass(const TJsClass& AJsClass);

// The JSON text of a record (object) or array with every backslash doubled
// and then every double quote turned into backslash + double quote, for use
// inside a double-quoted script string, where it reads as the JSON text
// again. A text without backslash or quote is unchanged.
std::string ToJsJson(const nlohmann::ordered_json& AValue);

// Hooks.
// The page-message sender, set by the shell in every process when it
// configures the engine; null before.
extern TOnPostCefMessage _OnPostCefMessage;
// Script objects that modules add, in order of first registration.
extern std::vector<TJsClass> _JSClassArray;
// The main window, set when it is created; 0 before.
extern HWND _MainFormHandle;
// The scheme, host and port of the page shown last (the program folder for
// a local page): the script address of page calls by function name and the
// base address of a download request given without one.
extern TLockedText _DefaultUrl;

// PublicTypes' part of DeskBase's unit end: clears _DefaultUrl and empties
// _JSClassArray.
void PublicTypesUnitEnd();
