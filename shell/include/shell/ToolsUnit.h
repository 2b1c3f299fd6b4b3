// The developer-tools window: one kept-above window of the browser process
// in which a page window's F12 action shows and closes its browser's web
// inspector. Made on first use, kept until ToolsUnitEnd. Main thread only.
#pragma once

#include <string>

#include "platform/Browser.h"
#include "platform/Window.h"

class TFormTools : public TWindow {
 public:
  // Hidden, empty caption, client area 674 x 289, always on top.
  TFormTools();

  // The browser's inspector appears filling the window (cefWinDev, the
  // whole client area), with nothing selected for inspection. Nothing
  // happens while the browser has no page view.
  void ShowDev(TBrowser* chomBrowse);
  // Takes the browser's inspector out of the window and closes it.
  void CloseDev(TBrowser* chomBrowse);
  // The user's close: the main window's browser's inspector closes
  // (whichever page window opened it here) and the window hides.
  void FormClose();

  struct TFont {
    std::string Name;
    int Height;
  };
  TFont Font{"Tahoma", -11};
};

// The process's tools window; null until FormToolsNeeded made it.
extern TFormTools* FormTools;
// Makes FormTools on first call and returns it.
TFormTools* FormToolsNeeded();
// Frees FormTools with the application.
void ToolsUnitEnd();

// The main window's browser, whose inspector the tools window's close box
// closes; the main window sets it and clears it (null) before it goes.
void SetToolsMainBrowser(TBrowser* browser);
