// The script class of JS_HST: hstMeetingOpen and hstMeetingClose send the
// page message "hst_Client" to the browser process and answer "0" when it
// was sent, "-1" otherwise. Called on a render process's thread.
#pragma once

#include "deskbase/JsClass.h"

extern const TJsClassInfo THstClientExtension;
