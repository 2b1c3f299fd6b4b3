// Page script objects as explicit descriptors: C++ has no run-time list of a
// class's functions, so a script class names its methods, their parameter
// kinds and one plain function each. JS_MAIN and every module's script
// object go through the same conversion of page arguments (ConvertJsArgs).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessel/Exception.h"

enum class TJsParamKind { Text, Int };

// A converted page argument: text for Text parameters, a 32-bit integer for
// Int parameters.
using TJsArg = std::variant<std::string, int32_t>;
using TJsArgs = std::vector<TJsArg>;

// The one script-error type: a method throws it (or any Exception) and the
// page gets a catchable error with the message; nothing is sent.
TESSEL_DECLARE_EXCEPTION(EJsError, Exception);

using TJsMethodFunc = std::string (*)(const TJsArgs& args);

struct TJsMethod {
  std::string name;
  std::vector<TJsParamKind> params;
  TJsMethodFunc func = nullptr;
};

struct TJsClassInfo {
  std::string className;
  std::vector<TJsMethod> methods;
};

// One page script object: the name pages see and its class descriptor.
struct TJsClass {
  std::string JSName;
  const TJsClassInfo* JsClass = nullptr;
};

// A page argument as the engine hands it over, engine-neutral. `text` is
// what JavaScript's String() gives for it (the engine computes it; for an
// integer parameter only when the value is a string or a number), `number`
// the value of a number. Only declared parameters are handed over.
struct TJsValueIn {
  enum class Kind { Undefined, Null, Bool, Number, String, Other };
  Kind kind = Kind::Undefined;
  double number = 0;
  bool boolean = false;
  std::string text;
};

// Converts the page's arguments for `method` by the one table every script
// object shares: a Text parameter takes a string as it is, a number, a
// Boolean or any other value as String() gives it, null/undefined/missing
// as ""; an Int parameter takes a number that is a whole 32-bit value or
// text that is a strict decimal whole number ("-"? digits: no blanks, no
// "+", no hexadecimal), and raises EJsError for anything else (missing
// included). Extra arguments are ignored.
TJsArgs ConvertJsArgs(const TJsMethod& method, const std::vector<TJsValueIn>& in);

// The whole-number rule for text: "-"? digits, nothing else (no blanks, no
// "+", no hexadecimal), within 32 bits. Script objects that take numbers as
// text convert them by it too.
bool StrictDecimal(std::string_view s, int32_t& out);
