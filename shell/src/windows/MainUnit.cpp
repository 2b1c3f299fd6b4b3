#include "shell/MainUnit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <utility>

#include "base/BaseConsts.h"
#include "deskbase/MsgBox.h"
#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "platform/App.h"
#include "platform/CommandLine.h"
#include "platform/Engine.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Monitors.h"
#include "platform/OpenDefault.h"
#include "platform/Process.h"
#include "shell/DownloadsUnit.h"
#include "shell/PageScript.h"
#include "shell/PageTrust.h"
#include "shell/ProtectedConfig.h"
#include "shell/RequestSigning.h"
#include "shell/ToolsUnit.h"
#include "shell/UKeyClientIntf.h"
#include "shell/WaitDlgUnit.h"
#include "tessel/NotifyServiceIntf.h"
#include "tessel/ProgramFolder.h"
#include "tessel/SysFactoryEx.h"
#include "tessel/SysSvc.h"

TMainForm* MainForm = nullptr;

namespace {

bool AbsoluteConfigName(const std::string& name) {
  return name.find(':') != std::string::npos || name.rfind("\\\\", 0) == 0 || name.rfind("/", 0) == 0;
}

// The modal boxes of the main window: the window system's own, with an
// icon, owned by the window or (no owner) by the application.
void InformUser(const std::string& text, const std::string& caption, TMessageBoxIcon icon,
                void* owner = nullptr) {
  ShowMessageBox(text, caption, icon, owner);
}

// What a program folder the user may not write cannot take: the value is
// logged and the start goes on.
void LogUnwritten(const std::string& reason) { _Log.WriteFmt("写入配置文件失败:%s", {reason}, 7); }

// config.cfg written back; a file that cannot be written stays as it was.
void WriteBack(TProtectedIniFile& cfg) {
  try {
    cfg.UpdateFile();
  } catch (const std::exception& e) {
    LogUnwritten(e.what());
  }
}

// The loading-overlay switch of a listed page window, the main window
// included; reached through a derived class, as the switch is protected.
struct TLoadingSwitch : TNewForm {
  static constexpr bool TNewForm::*Member = &TLoadingSwitch::fIsEnableLoading;
};

// A page's download request, handed to the main window, which owns the
// record from here on (also when it is never delivered).
void PostDownload(std::string dir, std::string fileName, std::string print, std::string url) {
  if (url.empty() && fileName.find(':') == std::string::npos) url = _DefaultUrl.Get();
  auto* record = new TDownFileMessageRecord{std::move(url), std::move(dir), std::move(fileName), std::move(print)};
  PostMessageOwned(_MainFormHandle, WM_MAIN_DOWNLOAD, record);
}

void SetLoading(const std::string& formId, bool on) {
  if (!FormList) return;
  FormList->Lock();
  if (auto* w = dynamic_cast<TNewForm*>(FormList->IndexOfObject(formId))) w->*TLoadingSwitch::Member = on;
  FormList->UnLock();
}

}  // namespace

std::string MainConfigFileName(const std::string& argument) {
  std::string name = argument.empty() ? "config.cfg" : argument;
  if (AbsoluteConfigName(name)) return name;
  for (char& c : name)
    if (c == '\\') c = '/';
  return _AppPath.Get() + name;
}

std::vector<std::string> UpdaterArguments(const std::string& scriptUrl, HWND handle) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string self = n > 0 ? std::string(exe, static_cast<size_t>(n)) : ExecutableFolder() + "corvane";
  return {ProgramFolder() + "Updrift.exe", scriptUrl, kCurrentVersion, self,
          std::to_string(handle), std::to_string(WM_MAIN_CLOSE), std::to_string(getpid())};
}

namespace {

// "https://...", "mailto:...": a scheme, then ":". One letter before the
// ":" is a drive, as in "C:/Tools/x.exe".
bool IsAddress(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string ApplicationProgram(const std::string& program) {
  if (IsAddress(program)) return program;
  if (program.find('\\') != std::string::npos) {
    std::string p = program;
    for (char& c : p)
      if (c == '\\') c = '/';
    return p;
  }
  return ProgramFolder() + program;
}

// ---- receivers ----

TMainFormReceivers::TMainFormReceivers(TMainForm& window) : TNewFormReceivers(window), main_(window) {}

void TMainFormReceivers::UpdateApp(const std::string& scriptUrl) {
  // The application ends only for an updater that really started.
  if (main_.StartUpdater(main_.Handle(), scriptUrl)) PostMessage(main_.Handle(), WM_MAIN_CLOSE, 0, 0);
}

void TMainFormReceivers::DownLoadFile(const std::string& fileName, const std::string& print,
                                      const std::string& url) {
  PostDownload("", fileName, print, url);
}

void TMainFormReceivers::DownLoadAndPrint(const std::string& dir, const std::string& fileName,
                                          const std::string& print, const std::string& url) {
  PostDownload(dir, fileName, print, url);
}

void TMainFormReceivers::FreeResources() {
  IPtr<INotifyService> notify;
  if (Supports<INotifyService>(SysService(), notify))
    notify->SendNotify(NOTIFY_FREE_RESOURCES, static_cast<IMainForm*>(&main_), 0);
}

void TMainFormReceivers::OpenLoading(const std::string& formId) { SetLoading(formId, true); }
void TMainFormReceivers::CloseLoading(const std::string& formId) { SetLoading(formId, false); }

void TMainFormReceivers::ExecuteApplication(const std::string& program, const std::string& params) {
  const std::string path = ApplicationProgram(program);
  std::string error;
  bool started = false;
  if (IsExecutableFile(path)) {
    std::vector<std::string> argv{path};
    for (std::string& a : SplitWindowsCommandLine(params)) argv.push_back(std::move(a));
    started = StartDetached(argv, "", &error) > 0;
  } else {
    // A document or an address: "open" gives it to the application the
    // desktop has for it.
    started = OpenWithDefaultApplication(path, &error);
  }
  if (started)
    _Log.WriteFmt("调用程序[%s]成功", {path}, 7);
  else
    _Log.WriteFmt("调用程序[%s]失败", {path}, 7);
}

void TMainFormReceivers::ApplicationMinimize() { TApplication::Minimize(); }

// ---- the window ----

TMainForm::TMainForm(TArguments arguments) : arguments_(std::move(arguments)) {
  FormId = "main";
  SetCaption(DesignedCaption);
  if (FormList && !FormList->IndexOfObject("main")) FormList->AddObject("main", this);
  MainForm = this;
  // The page window shows its page from its own showing; the main window
  // reads its configuration first.
  OnShow = [this](TWindow&) { MainFormShow(); };
  FormCreate();
}

TMainForm::~TMainForm() {
  StopDownloads();
  SetWaitDlgMainForm(nullptr);
  SetToolsMainBrowser(nullptr);
  if (MainForm == this) MainForm = nullptr;
  // SysService no longer answers IMainForm with a window that is gone.
  delete factory_;
}

void TMainForm::FormCreate() {
  factory_ = new TObjFactoryEx({IMainForm::IID}, this, false, false);
  _MainFormHandle = Handle();
  // A program folder the user may not write keeps the start going: the
  // handle that could not be stored is logged once the log is there.
  std::string unwritten;
  try {
    ConfigIni()->WriteInteger("Application", "MainFormHandle", static_cast<int32_t>(Handle()));
  } catch (const EIniFileException& e) {
    unwritten = e.Message();
  }
  _MainForm = this;
  if (access((ProgramFolder() + "app.ico").c_str(), R_OK) == 0) TApplication::SetIcon(ProgramFolder() + "app.ico");
  IPtr<ILog> log;
  if (Supports<ILog>(SysService(), log))
    _Log = log;
  else
    InformUser("未加载Log.dll，将无法记录日志!", "警告", TMessageBoxIcon::Warning);
  if (!unwritten.empty()) LogUnwritten(unwritten);
  SetBorderStyle(TBorderStyle::None);
  TRect primary = Monitors()->Count() > 0 ? Monitors()->Bounds(0) : TRect{0, 0, 1137, 653};
  SetBounds(0, 0, primary.Width, primary.Height);
  downWorker_ = std::make_unique<TDownOneFileThread>(downHost_);
  SetWaitDlgMainForm(this);
  SetToolsMainBrowser(&chrmShow);
  // The origin on which the main window's first page committed (after
  // redirects) is the deployment's own: in its web process from that page's
  // first script on, here once the commit is reported.
  chrmShow.TrustFirstCommitInWebProcess();
  chrmShow.OnLoadCommitted = [this](TBrowser&, const std::string& url) {
    if (!firstCommit_) return;
    firstCommit_ = false;
    TrustCommittedOrigin(url);
  };
}

void TMainForm::MainFormShow() {
  try {
    const std::string file = MainConfigFileName(arguments_.configFile);
    if (!arguments_.startAddress.empty()) SetUrl(arguments_.startAddress);
    {
      TProtectedIniFile cfg(file);
      if (Url().empty()) SetUrl(cfg.ReadString("page", "defaultPage", kDefaultStartPage));
      const std::string token = cfg.ReadString("encrypt", "token", "");
      SetSigningToken(token);
      EngineSetSigningToken(token);
      if (cfg.ReadBool("UKey", "Onoff", false)) {
        IPtr<IUKeyClient> ukey;
        if (!Supports<IUKeyClient>(SysService(), ukey) || !ukey->Authenticate(true)) {
          ukey = nullptr;
          WriteBack(cfg);
          InformUser("安全认证失败,请联系系统管理员!", "提示", TMessageBoxIcon::Error, NativeWindow());
          return;
        }
      }
      WriteBack(cfg);
    }
    ConfigurePageTrust(Url());
    if (!arguments_.windowParams.empty()) SetParams(arguments_.windowParams);
    const int n = fMonitorIndex < Monitors()->Count() ? fMonitorIndex : 0;
    if (BorderStyle() == TBorderStyle::None && n < Monitors()->Count()) {
      // The chosen monitor's own geometry.
      TRect m = Monitors()->Bounds(n);
      SetBounds(m.Left, m.Top, m.Width, m.Height);
    }
    FormShow();
  } catch (...) {
    InformUser("安全认证失败", "提示", TMessageBoxIcon::Information, NativeWindow());
  }
}

void TMainForm::FormHide() { chrmShow.SetFocus(false); }

void TMainForm::OnMain(std::function<void()> fn) {
  if (TApplication::IsMainThread())
    fn();
  else
    QueueOnMainThread(std::move(fn));
}

void TMainForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MAIN_DOWNLOAD_DONE:
      DownloadDone(reinterpret_cast<TDownFileTask*>(Message.WParam));
      return;
    case WM_MAIN_DOWNLOAD:
      // The record is WMDownFile's from here on; subscriptions still see
      // the message, after it.
      WMDownFile(reinterpret_cast<TDownFileMessageRecord*>(Message.WParam), downHost_, *downWorker_);
      Message.WParam = 0;
      break;
    case WM_MAIN_NOTHING:
      return;
    case WM_MAIN_CLOSE:
      Close();
      return;
    case WM_MAIN_UKEY_FAILED: {
      IPtr<IUKeyClient> ukey;
      if (Supports<IUKeyClient>(SysService(), ukey)) ukey->AuthFailed();
      _Log.WriteMsg("主线程执行UKEY认证失败消息", 7);
      break;
    }
    default:
      break;
  }
  if (Message.Msg == WM_CLOSE) {
    // Closing the main window ends the message loop; the window itself
    // lives on until the application's windows go (after the modules'
    // final), so modules may still reach it until then. Its child forms
    // close as any page's do.
    FormHide();
    Hide();
    CloseChildForms();
    StopDownloads();
    TApplication::Terminate();
    return;
  }
  std::vector<TOnModuleMessageEvent> handlers;
  {
    std::lock_guard<std::mutex> g(subscriptionsLock_);
    for (const TMessageSubscription& s : subscriptions_)
      if (s.WM_Message == Message.Msg && s.Method) handlers.push_back(s.Method);
  }
  for (auto& h : handlers) h(Message);
  TNewForm::WndProc(Message);
}

void TMainForm::DownloadDone(TDownFileTask* task) {
  std::shared_ptr<TDownFileTask> owned(task);
  if (!task) return;
  // A download that finishes while the user is asked about another one
  // waits for that answer: every file the user saved gets its question.
  downloadQuestions_.Show([owned] {
    if (nMsgBox("下载到[" + owned->FileName + "]完成!" + "\r\n" + "是否打开文件?", "下载文件", M_YESNO) != T_YES)
      return;
    std::string error;
    if (!OpenWithDefaultApplication(owned->FileName, &error))
      _Log.WriteFmt("打开文件[%s]失败: %s", {owned->FileName, error}, 7);
  });
}

void TMainForm::StopDownloads() {
  if (downWorker_) downWorker_->Stop();
  StopDownloadWorkers();
}

bool TMainForm::chrmShowProcessMessageReceived(TBrowser& Sender, const TPageMessage& message) {
  TMainFormReceivers receivers(*this);
  return RoutePageMessage(PageMessageSource(message, Sender.Owner(), true), message.name, &message.values,
                          receivers)
      .handled;
}

bool TMainForm::StartUpdater(HWND AHandle, const std::string& AScriptUrl) {
  std::string error;
  if (StartDetached(UpdaterArguments(AScriptUrl, AHandle), "", &error) > 0) return true;
  _Log.WriteFmt("启动升级程序失败: %s", {error}, 7);
  return false;
}

// ---- IMainForm ----

void TMainForm::ExecuteJavaScript(const std::string& Code, const std::string& scriptUrl, int32_t StartLine) {
  TNewForm::ExecuteJavaScript(Code, scriptUrl, StartLine);
}

void TMainForm::ExecuteJavaScript(const std::string& AMethodName, const TValueList& AParams) {
  TNewForm::ExecuteJavaScript(AMethodName, AParams);
}

void TMainForm::ExecuteNewFormJavaScript(const std::string& FormId, const std::string& Code,
                                         const std::string& scriptUrl, int32_t StartLine) {
  TNewForm::ExecuteNewFormJavaScript(FormId, Code, scriptUrl, StartLine);
}

void TMainForm::ExecuteNewFormJavaScript(const std::string& FormId, const std::string& AMethodName,
                                         const TValueList& AParams) {
  TNewForm::ExecuteNewFormJavaScript(FormId, AMethodName, AParams);
}

std::string TMainForm::NewPage(const std::string& formId, const std::string& center, const std::string& width,
                               const std::string& height, const std::string& url, const std::string& caption,
                               const std::string& min, const std::string& max, const std::string& close,
                               const std::string& top, const std::string& left, const std::string& params) {
  TNewPageRequest q;
  q.center = PageFlag(center);
  q.width = PageIntOr0(width);
  q.height = PageIntOr0(height);
  q.url = url;
  q.caption = caption;
  q.min = PageFlag(min);
  q.max = PageFlag(max);
  q.close = PageFlag(close);
  q.top = PageIntOr0(top);
  q.left = PageIntOr0(left);
  q.formId = formId.empty() ? getUUID() : formId;
  q.params = params;
  OnMain([this, q] {
    TMainFormReceivers receivers(*this);
    receivers.NewPage(q);
  });
  return q.formId;
}

std::string TMainForm::ExecuteChildFormMethod(const std::string&, const std::string&, const std::string&,
                                              int32_t) {
  return "-1";
}

bool TMainForm::SubscribeMessage(uint32_t MsgId, TOnModuleMessageEvent Handler) {
  std::lock_guard<std::mutex> g(subscriptionsLock_);
  if (!Handler) {
    for (TMessageSubscription& s : subscriptions_)
      if (s.WM_Message == MsgId) s.Method = nullptr;
    return true;
  }
  for (TMessageSubscription& s : subscriptions_) {
    if (s.WM_Message != MsgId) continue;
    if (s.Method) throw Exception("消息订阅类型[%d]已经存在，禁止重复。", {static_cast<int64_t>(MsgId)});
    s.Method = std::move(Handler);
    return true;
  }
  subscriptions_.push_back({MsgId, std::move(Handler)});
  return true;
}

bool TMainForm::SetProcessMessageHandler(const std::string& AName, TOnMethodProcessMessageReceived Handler) {
  OnMain([AName, Handler = std::move(Handler)] {
    if (Handler) {
      const TOnMethodProcessMessageReceived* known = ProcessMessageHandlers().Find(AName);
      if (known && known->SameCode(Handler)) return;
    }
    ProcessMessageHandlers().Set(AName, Handler);
  });
  return true;
}

bool TMainForm::PostCefMessage(const std::string&, const TValueList&, int32_t) { return false; }

void TMainForm::ShowWaitDlg(const std::string& ACaption) {
  OnMain([ACaption] {
    if (FormWaitDlg) FormWaitDlg->ShowWaitDlg(ACaption);
  });
}

void TMainForm::CloseWaitDlg() {
  OnMain([] {
    if (FormWaitDlg) FormWaitDlg->CloseWaitDlg();
  });
}

void TMainForm::ApplicationMinimize() {
  OnMain([] { TApplication::Minimize(); });
}

void TMainForm::ApplicationRestore() {
  OnMain([] { TApplication::Restore(); });
}

void TMainForm::GetSvcInfo(ISvcInfoGetter*) {}
