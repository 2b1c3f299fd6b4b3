// TFormMsg, the message box's dialog: its designed components, the answer
// it gives and the layout of its text. UI (main) thread only; the
// application must be started (the text is measured with the toolkit's
// fonts). nMsgBox (MsgBox.h) is the usual way to use it.
#pragma once

#include <string>
#include <vector>

#include "deskbase/Utils.h"  // TMsgType
#include "platform/Dialogs.h"

// What the dialog's components hold. Positions in pixels, relative to the
// component's parent.
struct TMsgControl {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  int TabOrder = 0;
};
struct TMsgPanel : TMsgControl {};
struct TMsgButton : TMsgControl {
  std::string Caption;
  TDialogGlyph Glyph = TDialogGlyph::None;
  bool Default = false;  // Enter, when no other button has the focus
  bool Cancel = false;   // Esc
};
struct TMsgLabel : TMsgControl {
  std::string Caption;  // display lines joined by CR LF
  bool Centred = true;  // horizontally; always centred vertically
};
// Hidden; breaks the text into display lines.
struct TMsgMemo : TMsgControl {
  std::vector<std::string> Lines;
};

class TFormMsg {
 public:
  static constexpr const char* FontName = "黑体";
  static constexpr int FontPixels = 19;
  static constexpr int ClientWidth = 484;
  static constexpr int ClientHeight = 183;
  static constexpr int IndentSpaces = 7;

  // The dialog from its design, prepared for the text, caption and kind,
  // with the kind's preset answer (T_CANCEL, T_NO, otherwise 0).
  TFormMsg(const std::string& Text, const std::string& Caption, TMsgType Flags);

  std::string Caption;
  TMsgLabel lbl1;
  TMsgPanel Pnl1;  // the button bar along the bottom edge
  TMsgPanel Pnl2;  // the text panel filling the rest
  TMsgButton Btn1, Btn2, Btn3;
  TMsgMemo Memo1;
  TMsgType FResult = M_OK;

  void Btn1Click();
  void Btn2Click();
  void Btn3Click();
  // Breaks `Text` into the label's lines and aligns it.
  void SetLabelCaption(const std::string& Text);
  // Gives a button the tab order `order`, moving the others of the bar
  // along as a form does.
  void SetTabOrder(TMsgButton& Button, int order);
  // Shows the dialog modally until a button or the close box closes it;
  // answers FResult.
  TMsgType ShowModal();

  TMsgType Flags() const { return FFlags; }

 private:
  TMsgType FFlags;
};
