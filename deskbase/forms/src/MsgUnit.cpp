#include "deskbase/MsgUnit.h"

#include <algorithm>

#include "platform/App.h"

namespace {

// Drops the leading characters up to and including U+0020: blanks, line
// breaks and other control characters (UTF-8 bytes of other characters
// are all above that).
std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  return s.substr(i);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

TMsgButton DesignedButton(int left, int tabOrder, const char* caption, TDialogGlyph glyph) {
  TMsgButton b;
  b.Left = left;
  b.Top = 6;
  b.Width = 113;
  b.Height = 43;
  b.TabOrder = tabOrder;
  b.Caption = caption;
  b.Glyph = glyph;
  return b;
}

}  // namespace

TFormMsg::TFormMsg(const std::string& Text, const std::string& ACaption, TMsgType Flags) : FFlags(Flags) {
  AssertMainThread(__func__);
  // The design.
  Pnl1.Top = ClientHeight - 66;
  Pnl1.Width = ClientWidth;
  Pnl1.Height = 66;
  Pnl1.TabOrder = 0;
  Pnl2.Width = ClientWidth;
  Pnl2.Height = ClientHeight - Pnl1.Height;
  Pnl2.TabOrder = 1;
  lbl1.Left = lbl1.Top = 1;  // inside Pnl2's border
  lbl1.Width = Pnl2.Width - 2;
  lbl1.Height = Pnl2.Height - 2;
  Memo1.Left = lbl1.Left;
  Memo1.Top = lbl1.Top;
  Memo1.Width = lbl1.Width;
  Memo1.Height = lbl1.Height;
  Memo1.Visible = false;
  Btn1 = DesignedButton(80, 0, "OK", TDialogGlyph::Ok);
  Btn1.Default = true;
  Btn2 = DesignedButton(185, 1, "Yes", TDialogGlyph::Yes);
  Btn2.Default = true;
  Btn3 = DesignedButton(294, 2, "Cancel", TDialogGlyph::Cancel);
  Btn3.Cancel = true;

  Caption = ACaption;
  SetLabelCaption(Text);
  if (Flags == M_OKCANCEL)
    FResult = T_CANCEL;
  else if (Flags == M_YESNO)
    FResult = T_NO;
  switch (Flags) {
    case M_OK:
      Btn1.Visible = false;
      Btn2.Caption = "确定";
      Btn3.Visible = false;
      break;
    case M_OKCANCEL:
      Btn1.Caption = "确定";
      Btn2.Visible = false;
      Btn3.Caption = "取消";
      break;
    case M_YESNO:
      Btn1.Caption = "是";
      Btn2.Visible = false;
      Btn3.Caption = "否";
      break;
    default:
      break;  // as designed
  }
}

void TFormMsg::Btn1Click() { FResult = FFlags == M_OKCANCEL ? T_OK : T_YES; }
void TFormMsg::Btn2Click() { FResult = T_OK; }
void TFormMsg::Btn3Click() { FResult = FFlags == M_OKCANCEL ? T_CANCEL : T_NO; }

void TFormMsg::SetLabelCaption(const std::string& Text) {
  std::string text = TrimLeft(Text);
  Memo1.Lines = BreakTextLines(text, FontName, FontPixels, Memo1.Width);
  // The line height comes from the toolkit's default font, not the
  // dialog's, as a fresh drawing surface measures it.
  const int h = DefaultFontTextHeight("好");
  const int needed = (static_cast<int>(Memo1.Lines.size()) + 1) * h;
  // Pnl2 fills the space above the button bar, so the dialog keeps its
  // designed size whatever height is asked for here.
  if (Pnl2.Height < needed) Pnl2.Height = needed;
  if (Memo1.Lines.size() < 2) {
    lbl1.Centred = true;
  } else {
    Memo1.Lines = BreakTextLines(std::string(IndentSpaces, ' ') + text, FontName, FontPixels, Memo1.Width);
    lbl1.Centred = false;
  }
  lbl1.Caption = JoinLines(Memo1.Lines);
}

void TFormMsg::SetTabOrder(TMsgButton& Button, int order) {
  TMsgButton* bar[] = {&Btn1, &Btn2, &Btn3};
  std::vector<TMsgButton*> sorted(std::begin(bar), std::end(bar));
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TMsgButton* a, const TMsgButton* b) { return a->TabOrder < b->TabOrder; });
  sorted.erase(std::find(sorted.begin(), sorted.end(), &Button));
  order = std::clamp(order, 0, static_cast<int>(sorted.size()));
  sorted.insert(sorted.begin() + order, &Button);
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i]->TabOrder = static_cast<int>(i);
}

TMsgType TFormMsg::ShowModal() {
  TMsgDialogDesign design;
  design.caption = Caption;
  design.fontFamily = FontName;
  design.fontPixels = FontPixels;
  design.clientWidth = ClientWidth;
  design.clientHeight = ClientHeight;
  design.buttonBarHeight = Pnl1.Height;
  design.text = lbl1.Caption;
  design.textCentred = lbl1.Centred;
  const TMsgButton* bar[] = {&Btn1, &Btn2, &Btn3};
  for (int i = 0; i < 3; ++i) {
    const TMsgButton& b = *bar[i];
    design.buttons.push_back({b.Caption, b.Glyph, b.Left, b.Top, b.Width, b.Height, b.Visible, b.TabOrder});
    if (b.Default && b.Visible && design.defaultButton < 0) design.defaultButton = i;
    if (b.Cancel && design.cancelButton < 0) design.cancelButton = i;
  }
  // No main window exists to own the box yet; it stays above every window.
  ShowModalDialog(design, [this](int button) {
    if (button == 0) Btn1Click();
    else if (button == 1) Btn2Click();
    else if (button == 2) Btn3Click();
  });
  return FResult;
}
