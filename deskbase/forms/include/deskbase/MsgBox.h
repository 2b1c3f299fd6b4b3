// The modal question of DeskBase: nMsgBox shows a message box (TFormMsg)
// and answers with the button the user chose. UI (main) thread only.
//
// The box runs a nested loop that keeps delivering posted window messages,
// so other handlers (and other questions) may run before it returns; a
// caller re-checks what it holds afterwards.
#pragma once

#include <string>

#include "deskbase/Utils.h"  // TMsgType

// Box kind M_OK, M_OKCANCEL or M_YESNO. Answers T_OK, T_CANCEL, T_YES or
// T_NO by the button pressed; closing the box answers T_CANCEL (M_OKCANCEL),
// T_NO (M_YESNO) or 0, the value of M_OK (M_OK).
TMsgType nMsgBox(const std::string& Text, const std::string& Caption, TMsgType Flags);
// The same; with a default answer of T_CANCEL or T_NO the right-hand button
// has the focus first, so that Enter gives that answer.
TMsgType nMsgBox(const std::string& Text, const std::string& Caption, TMsgType Flags, TMsgType Default);
