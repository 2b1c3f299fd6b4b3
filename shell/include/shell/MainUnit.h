// The main window: the first page window of the browser process, listed in
// FormList as "main", and the window through which modules reach the shell
// (the IMainForm service, the window-message subscriptions, the page-message
// handlers). It also handles the page messages that only its own page may
// send (updater, downloads, freeing resources, the loading overlay switch,
// starting a program, minimising).
//
// Construction, showing and window messages: main thread. The IMainForm
// operations may be called from any thread: a call from another thread runs
// on the main loop, in the order of the calls (SubscribeMessage acts at
// once, under the list's lock, so its refusal reaches the caller).
//
// Use (program body): `auto* w = new TMainForm(); w->Show(); TApplication::Run();`
// The window frees itself on WM_CLOSE (the user's close, message 1524, the
// terminate signal) and ends the message loop then; what is still open at
// exit goes with FormList (BaseFormUnitEnd).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "deskbase/MainFormInterface.h"
#include "platform/ModalKind.h"
#include "shell/DownThreads.h"
#include "shell/DownloadHost.h"
#include "shell/NewFormUnit.h"
#include "tessel/FactoryIntf.h"
#include "tessel/SvcInfoIntf.h"

// The main window's own window messages.
inline constexpr uint32_t WM_MAIN_DOWNLOAD_DONE = 1025;  // WParam: the finished download task
inline constexpr uint32_t WM_MAIN_NOTHING = 1124;
inline constexpr uint32_t WM_MAIN_CLOSE = 1524;          // the updater started: the application ends
inline constexpr uint32_t WM_MAIN_DOWNLOAD = 1624;       // WParam: a TDownFileMessageRecord*
inline constexpr uint32_t WM_MAIN_UKEY_FAILED = 1725;

// The notification that asks every module to free what it can spare.
inline constexpr int32_t NOTIFY_FREE_RESOURCES = 1001;

// The version the updater is told.
inline constexpr const char* kCurrentVersion = "7.0.7";

// "a.cfg" -> the program folder's a.cfg; "C:\x\a.cfg", "\\server\a.cfg"
// and "/etc/a.cfg" stay as they are; "" is "config.cfg".
std::string MainConfigFileName(const std::string& argument);

// The updater's argument vector: the program folder's Updrift.exe, then the
// update-script address, the version, the executable's path, the window
// handle, 1524 and the process id, each one argument.
std::vector<std::string> UpdaterArguments(const std::string& scriptUrl, HWND handle);

// The program a page names for "mainform_executeApplication": a name
// without "\" is taken in the program folder; an address (a scheme of two
// letters or more, then ":") is taken as it is.
std::string ApplicationProgram(const std::string& program);

class TMainForm;

// The main window's receivers: its own names, then every page window's.
class TMainFormReceivers : public TNewFormReceivers {
 public:
  explicit TMainFormReceivers(TMainForm& window);

  void UpdateApp(const std::string& scriptUrl) override;
  // Downloads: the request goes to the main window as WM_MAIN_DOWNLOAD; a
  // bare file name without an address is taken from _DefaultUrl.
  void DownLoadFile(const std::string& fileName, const std::string& print, const std::string& url) override;
  void DownLoadAndPrint(const std::string& dir, const std::string& fileName, const std::string& print,
                        const std::string& url) override;
  void FreeResources() override;
  void OpenLoading(const std::string& formId) override;
  void CloseLoading(const std::string& formId) override;
  void ExecuteApplication(const std::string& program, const std::string& params) override;
  void ApplicationMinimize() override;

 private:
  TMainForm& main_;
};

class TMainForm : public Implements<TNewForm, IMainForm, ISvcInfoEx> {
 public:
  static constexpr const char* DesignedCaption = "MainForm";

  // The command line's arguments 2 to 4 (configuration file, start
  // address, window parameters), read when the window is shown.
  struct TArguments {
    std::string configFile;
    std::string startAddress;
    std::string windowParams;
  };

  // Lists itself as "main", registers IMainForm, sets _MainFormHandle,
  // _MainForm and _Log, and takes the primary monitor's size, borderless.
  explicit TMainForm(TArguments arguments = {});
  ~TMainForm() override;

  // IMainForm
  void ExecuteJavaScript(const std::string& Code, const std::string& scriptUrl, int32_t StartLine) override;
  void ExecuteJavaScript(const std::string& AMethodName, const TValueList& AParams) override;
  void ExecuteNewFormJavaScript(const std::string& FormId, const std::string& Code, const std::string& scriptUrl,
                                int32_t StartLine) override;
  void ExecuteNewFormJavaScript(const std::string& FormId, const std::string& AMethodName,
                                const TValueList& AParams) override;
  // Opens the page window as the page message would, and answers its id.
  std::string NewPage(const std::string& formId, const std::string& center, const std::string& width,
                      const std::string& height, const std::string& url, const std::string& caption,
                      const std::string& min, const std::string& max, const std::string& close,
                      const std::string& top, const std::string& left, const std::string& params) override;
  // The browser process has no page context to send from: "-1".
  std::string ExecuteChildFormMethod(const std::string& formId, const std::string& childFormId,
                                     const std::string& params, int32_t AType) override;
  // Raises Exception "消息订阅类型[<id>]已经存在，禁止重复。" for a second live
  // handler of one id; an empty handler frees every entry of the id.
  bool SubscribeMessage(uint32_t MsgId, TOnModuleMessageEvent Handler) override;
  // The same code (the same lambda, or the same function) under a name that
  // has it already keeps the first registration.
  bool SetProcessMessageHandler(const std::string& AName, TOnMethodProcessMessageReceived Handler) override;
  // Nothing to send from the browser process: false.
  bool PostCefMessage(const std::string& CefMethod, const TValueList& AParams, int32_t toProcess) override;
  void ShowWaitDlg(const std::string& ACaption) override;
  void CloseWaitDlg() override;
  void ApplicationMinimize() override;
  void ApplicationRestore() override;

  // ISvcInfoEx: nothing to report.
  void GetSvcInfo(ISvcInfoGetter* getter) override;

  // Starts the updater with its arguments; true only when it started.
  bool StartUpdater(HWND AHandle, const std::string& AScriptUrl);
  void SetLoadingEnabled(bool on) { fIsEnableLoading = on; }

 protected:
  void WndProc(TMessage& Message) override;
  bool chrmShowProcessMessageReceived(TBrowser& Sender, const TPageMessage& message) override;

 private:
  void FormCreate();
  void MainFormShow();
  void FormHide();
  // Runs `fn` now on the main thread, else queued to it.
  void OnMain(std::function<void()> fn);
  // Asks whether to open a finished download, once the question about an
  // earlier one is answered; frees the task.
  void DownloadDone(TDownFileTask* task);
  // Ends every download worker and waits for it; they call the page and the
  // log, so this runs while both are still there (the loop's end, and again
  // in the destructor).
  void StopDownloads();

  struct TMessageSubscription {
    uint32_t WM_Message = 0;
    TOnModuleMessageEvent Method;
  };
  TArguments arguments_;
  bool firstCommit_ = true;
  std::mutex subscriptionsLock_;
  std::vector<TMessageSubscription> subscriptions_;
  TFactory* factory_ = nullptr;
  // The save dialog and the page calls of downloads (dlgSave), then the
  // single-file worker, which goes first.
  TFormDownloadHost downHost_{*this, [this](const std::string& name, const TValueList& values) {
                                ExecuteJavaScript(name, values);
                              }};
  std::unique_ptr<TDownOneFileThread> downWorker_;
  TModalKind downloadQuestions_{"下载文件", TModalKind::TWhenUp::AfterIt};
};

// The main window while it exists (main thread).
extern TMainForm* MainForm;
