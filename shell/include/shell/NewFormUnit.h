// The page window: a top-level window showing one page of the web
// application in its own browser, with the loading overlay while frames
// load, F5 (reload) and F12 (developer tools), the page's popups and file
// choosers, and the page messages that open, place and close page windows
// and drive their child forms. The main window derives from it.
//
// Main thread only (it is also the engine's UI thread), except the four
// script operations (ExecuteJavaScript, ExecuteNewFormJavaScript): those
// may be called from any thread; a call from another thread writes its log
// line on that thread and runs the script on the main loop, in the order
// of the calls.
//
// A popup that the page opens (and the [UrlPopup] rule lets through) is a
// page window of its own: same handlers, its page in this page's web
// process, listed in FormList under "popup<n>" (n counting from 1 in the
// process), shown once its page is ready, closed by its page's
// window.close().
//
// Use: `auto* w = new TNewForm(owner, params); w->FormId = id;
// w->SetUrl(url); w->Show();` (showing creates the browser on the start
// address); list it in FormList yourself when you open one outside a page
// message. Like every page form it frees itself on WM_CLOSE; it leaves
// FormList when it is freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "deskbase/BaseFormUnit.h"
#include "platform/Browser.h"
#include "platform/OpenDialog.h"
#include "platform/Timer.h"
#include "shell/PageMessages.h"
#include "tessel/Intf.h"

class TNewForm;

// Where a page window's start address leads: the address its browser opens
// and the scheme-and-host base that becomes _DefaultUrl.
struct TPageWindowAddress {
  std::string address;
  std::string defaultUrl;
  bool operator==(const TPageWindowAddress&) const = default;
};
// A page name that is not absolute (no ":", no leading "/" or "\") opens
// from the program folder `appPath`, which is then the base. Otherwise the
// address is unchanged and the base is the text before the first "/" from
// the eighth character on (the ninth after "https://", any letter case),
// "" when there is none.
TPageWindowAddress PageWindowAddress(const std::string& url, const std::string& appPath);

// `window` moved into `monitor` where it sticks out: a right edge beyond
// the monitor's right moves it left, then a left edge left of the monitor
// moves it right (this wins); the same for bottom and top. Size kept.
TRect PlaceOnMonitor(const TRect& window, const TRect& monitor);

// The offset that centres `inner` in `outer`, truncated toward zero
// (outer 501, inner 600: -49).
int32_t CenteredOffset(int32_t outer, int32_t inner);

// `code` with every carriage return and line feed removed.
std::string JsCodeWithoutLineBreaks(const std::string& code);
// "name(v1,v2,...)": integers in decimal, texts as escaped script string
// literals, other kinds as nothing (the separator stays).
std::string JsCallText(const std::string& methodName, const TValueList& params);

// What a page window does with the page-message names of every page window,
// for the window that received the message. The main window derives from
// this to add its own names.
class TNewFormReceivers : public TPageMessageReceivers {
 public:
  explicit TNewFormReceivers(TNewForm& window) : window_(window) {}

  void NewPage(const TNewPageRequest& request) override;
  void ClosePage(const std::string& formId) override;
  void NewChildForm(const TNewChildFormRequest& request) override;
  void CloseChildForm(const std::string& formId, const std::string& childFormId) override;
  void HideChildForm(const std::string& formId, const std::string& childFormId) override;
  void ExecuteChildFormMethod(const std::string& formId, const std::string& childFormId,
                              const std::string& params, int32_t type) override;

 protected:
  // A new page window for NewPage, with the parameter text; the test
  // browser and the main window make their own kind.
  virtual TNewForm* CreatePageWindow(const std::string& params);
  TNewForm& Window() { return window_; }

 private:
  TNewForm& window_;
};

class TNewForm : public TFormBasic, public TObject {
 public:
  static constexpr const char* DesignedCaption = "NewForm";
  static constexpr unsigned RetryInterval = 1000;
  static constexpr const char* InitialFilter = "Excel文件|*.xls;*.xlsx|Word文件|*.doc;*.docx|所有文件|*.*";

  // Create: a page window with a parameter text. "WndParent" false keeps
  // it above the main window ("main" in FormList); true, absent or a text
  // that is no JSON object makes it a window of its own. The other
  // parameters are left to the creator. Overlay on, monitor 0.
  TNewForm(TWindow* AOwner, const std::string& AParams);
  // The base form's constructor alone (the main window): overlay off,
  // monitor 0, not ownerless.
  explicit TNewForm(TWindow* AOwner = nullptr);
  // Leaves FormList first, then the base form's destruction.
  ~TNewForm() override;

  // Keeps and parses the text (base), then applies "monitors",
  // "enable_loading", "caption", "border_icons" and "windows_state" of a
  // JSON object; nothing more for anything else.
  void SetParams(const std::string& Value) override;
  // The close box goes and the window manager's close is refused.
  void HideCloseButton() override;

  // Runs `Code` without its line breaks in the main frame and logs it
  // (level 7); nothing at all while the window has no browser.
  void ExecuteJavaScript(const std::string& Code, const std::string& scriptUrl, int32_t StartLine);
  // Runs the call text of JsCallText with _DefaultUrl and first line 1.
  void ExecuteJavaScript(const std::string& AMethodName, const TValueList& AParams);
  // The same on the page window listed under FormId (letter case ignored);
  // nothing when there is none or it is no page window.
  static void ExecuteNewFormJavaScript(const std::string& FormId, const std::string& Code,
                                       const std::string& scriptUrl, int32_t StartLine);
  static void ExecuteNewFormJavaScript(const std::string& FormId, const std::string& AMethodName,
                                       const TValueList& AParams);

  // The start address, used by the first showing that creates the browser.
  void SetUrl(const std::string& url) { fUrl = url; }
  const std::string& Url() const { return fUrl; }
  // The browser is made sharing `opener`'s web process (a window that a
  // page opened), while the opener still exists.
  void SetOpener(TNewForm* opener);

  bool IsEnableLoading() const { return fIsEnableLoading; }
  bool ParamsWndParent() const { return fParamsWndParent; }
  int32_t MonitorIndex() const { return fMonitorIndex; }

  TBrowser chrmShow{this};
  TOpenDialog OpenDialog{this};
  TTimer tmr1;

 protected:
  void WndProc(TMessage& Message) override;
  // The page message event: routes through the origin gate to this
  // window's receivers and the module handlers; true when handled.
  virtual bool chrmShowProcessMessageReceived(TBrowser& Sender, const TPageMessage& message);

  // The page window that hosts a popup of this window's page; the test
  // browser and the main window make their own kind.
  virtual TNewForm* CreatePopupWindow();

  void FormShow();
  void tmr1Timer();
  void ActionRefExecute();
  void ActionF12Execute();

  bool fIsEnableLoading = false;
  std::string fUrl;
  bool fParamsWndParent = false;
  int32_t fMonitorIndex = 0;

 private:
  void Wire();
  // The browser for the start address; false when refused.
  bool TryCreateBrowser();
  void RunScript(const std::string& code, const std::string& scriptUrl, int32_t startLine);

  // The start address is known only once the window was shown.
  bool fShown = false;
  std::string fAddress;
  TNewForm* fOpener = nullptr;
  std::weak_ptr<bool> fOpenerAlive;
  // Read by other threads' script calls; the window's own thread writes it.
  std::atomic<bool> fBrowserLive{false};
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};
