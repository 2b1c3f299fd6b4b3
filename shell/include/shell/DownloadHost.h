// A ready TDownloadHost for a window: its own save dialog (kept between
// requests, as the main window's dlgSave), the folder picker, the page
// function caller it is given, its handle and the program folder. Made and
// freed on the main thread; the workers call CallPageFunction, MainHandle
// and ProgramFolder from their threads.
#pragma once

#include <functional>
#include <string>

#include "platform/SaveDialog.h"
#include "shell/DownThreads.h"

class TWindow;

class TFormDownloadHost : public TDownloadHost {
 public:
  // Calls a page function with values from any thread (the page window's
  // ExecuteJavaScript with a function name).
  using TPageCall = std::function<void(const std::string& name, const TValueList& values)>;
  // `owner` owns the dialogs and receives WM_DOWNFILE_DONE; it outlives the
  // host and has its handle already (the handle is read here, once).
  TFormDownloadHost(TWindow& owner, TPageCall pageCall);

  bool ExecuteSaveDialog(const std::string& fileName, const std::string& filter, std::string& path) override;
  bool SelectFolder(const std::string& caption, std::string& folder) override;
  void CallPageFunction(const std::string& name, const TValueList& values) override;
  HWND MainHandle() const override { return handle_; }
  std::string ProgramFolder() const override;

  TSaveDialog& SaveDialog() { return dlgSave_; }

 private:
  TWindow& owner_;
  HWND handle_;
  TPageCall pageCall_;
  TSaveDialog dlgSave_;
};
