// The loading overlay: one frameless, kept-above window of the browser
// process, a spinning picture that page windows show while a page loads
// and modules show and hide through IMainForm. One overlay serves every
// page window. Main thread only (IMainForm's callers on other threads are
// marshalled to it).
#pragma once

#include <string>

#include "platform/Overlay.h"

class TFormWaitDlg : public TOverlayWindow {
 public:
  // Made hidden; FormCreate runs.
  TFormWaitDlg();

  // Shows the overlay centred on the main window (on the screen while
  // there is none). The caption is not shown anywhere.
  void ShowWaitDlg(const std::string& ACaption);
  void CloseWaitDlg();

  struct TFont {
    std::string Name;
    int Height;
  };
  // The form's font; nothing of the overlay shows text.
  TFont Font{"微软雅黑", -16};

 private:
  // Loads the program folder's pic/loading.gif at ten times its speed,
  // and shapes the window to its picture.
  void FormCreate();
};

// The process's overlay, between WaitDlgUnitStart and WaitDlgUnitEnd.
extern TFormWaitDlg* FormWaitDlg;

// Unit start and end, browser process only (web processes make no
// windows). Start creates the hidden overlay (the program folder must be
// set); a second start keeps the one there is.
void WaitDlgUnitStart();
void WaitDlgUnitEnd();

// The window the overlay centres on; the main window sets itself and
// clears it (null) before it goes.
void SetWaitDlgMainForm(TWindow* mainForm);
