// The wire format of page messages between a web process and its view: a
// GVariant of type (ssav) holding the calling frame's URI and its security
// origin, then one variant per position: i (32-bit integer; a 64-bit one as its low half), b, s, or
// the unit () for a position that carries nothing. Shared by the web
// extension (encode) and the browser component (decode).
#pragma once

#include <glib.h>

#include <string>

#include "tessel/Exception.h"

// A new floating GVariant.
GVariant* PageWireEncode(const std::string& frameUri, const std::string& frameOrigin, const TValueList& values);
// False for anything of another shape; the message is then dropped whole.
bool PageWireDecode(GVariant* params, std::string& frameUri, std::string& frameOrigin, TValueList& values);
