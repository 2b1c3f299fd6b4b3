// Render side (inside a web process), engine-neutral.
#pragma once

#include <string>

#include "platform/RenderCallScope.h"
#include "tessel/Exception.h"

// Inside a script-object call: sends one page message from the calling
// frame to the browser process and returns true. Outside a script call (or
// in the browser process) nothing is sent and the result is false.
// Integers go as 32-bit integers (a 64-bit one as its low half), Booleans
// as Booleans, texts as texts; any other kind leaves its position empty.
bool RenderSendPageMessage(const std::string& name, const TValueList& values);

// Inside a script-object call: the frame it came from. Outside one, empty.
TRenderCaller RenderCaller();
