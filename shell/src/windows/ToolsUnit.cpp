/*
 * A stay-on-top window hosting a browser's developer tools, created on demand by FormToolsNeeded
 * and freed by ToolsUnitEnd. Closing it closes the devtools of the browser given to
 * SetToolsMainBrowser and only hides the window.
 */
#include "shell/ToolsUnit.h"

namespace {

constexpr int kClientWidth = 674;
constexpr int kClientHeight = 289;

TBrowser* mainBrowser = nullptr;

}  // namespace

TFormTools* FormTools = nullptr;

TFormTools::TFormTools() {
  SetCaption("");
  SetSize(kClientWidth, kClientHeight);
  SetStayOnTop(true);
  OnClose = [](TWindow& self) { static_cast<TFormTools&>(self).FormClose(); };
}

void TFormTools::ShowDev(TBrowser* chomBrowse) {
  // A null browser, or one not yet initialized, is ignored.
  if (chomBrowse && chomBrowse->Initialized()) chomBrowse->ShowDevTools(this);
}

void TFormTools::CloseDev(TBrowser* chomBrowse) {
  if (chomBrowse) chomBrowse->CloseDevTools(this);
}

void TFormTools::FormClose() {
  if (mainBrowser) mainBrowser->CloseDevTools(this);
  Hide();  // not the main window: its close hides it
}

TFormTools* FormToolsNeeded() {
  if (!FormTools) FormTools = new TFormTools;
  return FormTools;
}

void ToolsUnitEnd() {
  delete FormTools;
  FormTools = nullptr;
}

void SetToolsMainBrowser(TBrowser* browser) { mainBrowser = browser; }
