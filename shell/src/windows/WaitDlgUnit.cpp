#include "shell/WaitDlgUnit.h"

#include "tessel/ProgramFolder.h"

namespace {

constexpr int kClientWidth = 480;
constexpr int kClientHeight = 118;
// Image1.
constexpr TControlRect kImage1{191, 25, 80, 68, true};
// The picture format's highest speed: ten times the file's delays.
constexpr int kLoadingSpeed = 1000;

TWindow* mainForm = nullptr;

}  // namespace

TFormWaitDlg* FormWaitDlg = nullptr;

TFormWaitDlg::TFormWaitDlg() : TOverlayWindow(kClientWidth, kClientHeight, kImage1) {
  SetCaption("FormWaitDlg");
  FormCreate();
}

void TFormWaitDlg::FormCreate() {
  // Without the file the picture control stays empty: an 80 x 68 area in
  // the form's colour.
  if (LoadPicture(ProgramFolder() + "pic/loading.gif")) {
    SetAnimationSpeed(kLoadingSpeed);
    SetAnimate(true);
  }
  SetFormRegion();
}

void TFormWaitDlg::ShowWaitDlg(const std::string&) {
  CenterOn(mainForm);
  Show();
}

void TFormWaitDlg::CloseWaitDlg() { Hide(); }

void WaitDlgUnitStart() {
  if (!FormWaitDlg) FormWaitDlg = new TFormWaitDlg;
}

void WaitDlgUnitEnd() {
  delete FormWaitDlg;
  FormWaitDlg = nullptr;
}

void SetWaitDlgMainForm(TWindow* form) { mainForm = form; }
