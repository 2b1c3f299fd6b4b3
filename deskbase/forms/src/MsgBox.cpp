/*
 * Shows the message box modally and returns the answer its buttons set; the second form can put
 * the Cancel button first in tab order.
 */
#include "deskbase/MsgBox.h"

#include <memory>

#include "deskbase/MsgUnit.h"

TMsgType nMsgBox(const std::string& Text, const std::string& Caption, TMsgType Flags) {
  auto form = std::make_unique<TFormMsg>(Text, Caption, Flags);
  return form->ShowModal();
}

TMsgType nMsgBox(const std::string& Text, const std::string& Caption, TMsgType Flags, TMsgType Default) {
  auto form = std::make_unique<TFormMsg>(Text, Caption, Flags);
  // SetTabOrder renumbers the bar so Btn3 gets 0 and Btn1 and Btn2 shift to 1 and 2; T_OK or T_YES
  // keeps the designed order.
  if (Default == T_CANCEL || Default == T_NO) form->SetTabOrder(form->Btn3, 0);
  return form->ShowModal();
}
