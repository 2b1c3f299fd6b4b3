#include "shell/NewFormUnit.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/BaseConsts.h"
#include "deskbase/PublicTypes.h"
#include "deskbase/Utils.h"
#include "platform/App.h"
#include "platform/Messages.h"
#include "platform/Monitors.h"
#include "platform/WindowLimits.h"
#include "shell/PopupUnit.h"
#include "shell/ToolsUnit.h"
#include "shell/WaitDlgUnit.h"

namespace {

constexpr int kKeyF5 = 116;
constexpr int kKeyF12 = 123;

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

const char* LogBool(bool b) { return b ? "-1" : "0"; }

// The page window listed under `formId`, null when none. Only the lookup
// holds the list's lock: the window belongs to this thread. A window whose
// close is asked for counts as none: its queued close would free whatever
// it is given now (a new address, child forms). A window opened under the
// same id meanwhile is listed after it and found first.
TFormBasic* ListedForm(const std::string& formId) {
  TFormBasic* form = FormList ? FormList->IndexOfObject(formId) : nullptr;
  return form && !form->CloseAsked ? form : nullptr;
}

}  // namespace

TPageWindowAddress PageWindowAddress(const std::string& url, const std::string& appPath) {
  const bool local = url.find(':') == std::string::npos && url.rfind("/", 0) != 0 && url.rfind("\\", 0) != 0;
  if (local) return {appPath + url, appPath};
  const size_t from = StartsWithNoCase(url, "https://") ? 8 : 7;
  const size_t slash = url.size() > from ? url.find('/', from) : std::string::npos;
  return {url, slash == std::string::npos ? "" : url.substr(0, slash)};
}

TRect PlaceOnMonitor(const TRect& window, const TRect& monitor) {
  TRect r = window;
  if (r.Right() > monitor.Right()) r.Left = monitor.Right() - r.Width;
  if (window.Left < monitor.Left) r.Left = monitor.Left;
  if (r.Bottom() > monitor.Bottom()) r.Top = monitor.Bottom() - r.Height;
  if (window.Top < monitor.Top) r.Top = monitor.Top;
  return r;
}

int32_t CenteredOffset(int32_t outer, int32_t inner) { return (outer - inner) / 2; }

std::string JsCodeWithoutLineBreaks(const std::string& code) {
  std::string out;
  out.reserve(code.size());
  for (char c : code)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string JsCallText(const std::string& methodName, const TValueList& params) {
  std::string text = methodName + "(";
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) text += ",";
    const TValue& v = params[i];
    switch (v.kind()) {
      case TValue::Kind::Int: text += std::to_string(v.AsInt()); break;
      case TValue::Kind::Int64: text += std::to_string(v.AsInt64()); break;
      case TValue::Kind::Text: text += JsStringLiteral(v.AsText()); break;
      default: break;  // written as nothing; its place stays
    }
  }
  return text + ")";
}

// ---------------------------------------------------------------------------
// Page-message receivers

TNewForm* TNewFormReceivers::CreatePageWindow(const std::string& params) { return new TNewForm(nullptr, params); }

void TNewFormReceivers::NewPage(const TNewPageRequest& q) {
  _Log.WriteFmt(
      "页面的创建center %s width %d height %d url %s caption %s min %s max %s close %s top %d ,left %d",
      {LogBool(q.center), q.width, q.height, q.url, q.caption, LogBool(q.min), LogBool(q.max), LogBool(q.close), q.top,
       q.left},
      7);
  if (!FormList) return;
  TFormBasic* page = ListedForm(q.formId);
  TNewForm* created = nullptr;
  if (!page) {
    created = CreatePageWindow(q.params);
    created->FormId = q.formId;
    created->SetOpener(&window_);
    page = created;
  }
  const TBoundedSize size = BoundedWindowSize(q.width, q.height);
  if (size.Width != q.width || size.Height != q.height)
    _Log.WriteFmt("窗体[%s]请求的尺寸%dx%d超出范围，改为%dx%d",
                  {q.formId, q.width, q.height, size.Width, size.Height}, 7);
  page->SetSize(size.Width, size.Height);
  page->SetCaption(q.caption);
  page->FormId = q.formId;
  page->SetBorderStyle(TBorderStyle::Dialog);
  if (q.center) {
    // From the size of the window whose page asked, not the screen's.
    TRect receiving = window_.Bounds();
    page->SetPosition(CenteredOffset(receiving.Width, size.Width), CenteredOffset(receiving.Height, size.Height));
  } else {
    page->SetPosition(q.left, q.top);
  }
  const bool anyIcon = q.min || q.max || q.close;
  if (anyIcon)
    page->SetBorderIcons({true, q.min, q.max});
  else
    page->SetBorderStyle(TBorderStyle::None);
  // Restyled in full, as a new window would be: a reused window gets back
  // the close command that an earlier message greyed.
  if (anyIcon && !q.close)
    page->HideCloseButton();
  else
    page->SetCloseEnabled(true);
  if (auto* newForm = dynamic_cast<TNewForm*>(page)) newForm->SetUrl(q.url);
  page->SetStayOnTop(true);
  page->BringToFront();
  if (created) FormList->AddObject(q.formId, created);
}

void TNewFormReceivers::ClosePage(const std::string& formId) {
  if (TFormBasic* page = ListedForm(formId))
    if (PostMessage(page->Handle(), WM_CLOSE, 0, 0)) page->CloseAsked = true;
}

void TNewFormReceivers::NewChildForm(const TNewChildFormRequest& q) {
  if (TFormBasic* page = ListedForm(q.formId))
    page->CreateChildForm(q.type, q.childFormId, q.params, q.top, q.left, q.width, q.height);
}

void TNewFormReceivers::CloseChildForm(const std::string& formId, const std::string& childFormId) {
  if (TFormBasic* page = ListedForm(formId)) page->CloseChildForm(childFormId);
}

void TNewFormReceivers::HideChildForm(const std::string& formId, const std::string& childFormId) {
  if (TFormBasic* page = ListedForm(formId)) page->HideChildForm(childFormId);
}

void TNewFormReceivers::ExecuteChildFormMethod(const std::string& formId, const std::string& childFormId,
                                               const std::string& params, int32_t type) {
  if (TFormBasic* page = ListedForm(formId)) page->ExecuteChildFormMethod(childFormId, params, type);
}

// ---------------------------------------------------------------------------
// The window

TNewForm::TNewForm(TWindow* AOwner) : TFormBasic(AOwner) {
  SetCaption(DesignedCaption);
  Wire();
}

TNewForm::TNewForm(TWindow* AOwner, const std::string& AParams) : TFormBasic(AOwner) {
  TFormBasic::SetParams(AParams);
  const nlohmann::ordered_json* p = ParamsJson();
  fParamsWndParent = true;
  if (p && p->contains("WndParent") && (*p)["WndParent"].is_boolean()) fParamsWndParent = (*p)["WndParent"].get<bool>();
  SetCaption(DesignedCaption);
  Wire();
  fIsEnableLoading = true;
  fMonitorIndex = 0;
  if (!fParamsWndParent) {
    // Owned by the application's main window, as a window with a parent.
    TFormBasic* main = ListedForm("main");
    if (main && main != this) SetOwner(main);
  }
}

TNewForm::~TNewForm() {
  *fAlive = false;
  fBrowserLive = false;
  tmr1.SetEnabled(false);
  if (FormTools && chrmShow.DevToolsHostedIn(FormTools)) {
    FormTools->CloseDev(&chrmShow);
    FormTools->Hide();
  }
  if (FormList && !FormId.empty()) {
    FormList->Lock();
    for (int32_t i = FormList->Count() - 1; i >= 0; --i)
      if (FormList->GetObject(i) == this) FormList->Delete(i);
    FormList->UnLock();
  }
}

void TNewForm::Wire() {
  OpenDialog.SetFilter(InitialFilter);
  tmr1.SetInterval(RetryInterval);
  tmr1.OnTimer = [this](TTimer&) { tmr1Timer(); };
  tmr1.SetEnabled(true);
  OnShow = [this](TWindow&) { FormShow(); };

  chrmShow.OnLoadStart = [this](TBrowser&, const TFrameInfo& f) {
    std::fprintf(stderr, "chrmShowLoadStart==>%s,%s,%llu,%s\n", "", f.uri.c_str(),
                 static_cast<unsigned long long>(f.id), "True");
    if (fIsEnableLoading && FormWaitDlg) FormWaitDlg->ShowWaitDlg("正在加载...");
  };
  chrmShow.OnLoadEnd = [this](TBrowser&, const TFrameInfo& f, int status) {
    std::fprintf(stderr, "chrmShowLoadEnd==>%s,%s,%llu,%s,%d\n", "", f.uri.c_str(),
                 static_cast<unsigned long long>(f.id), "True", status);
    if (fIsEnableLoading && FormWaitDlg) FormWaitDlg->CloseWaitDlg();
  };
  chrmShow.OnLoadError = [](TBrowser&, const std::string& failedUrl, int, const std::string& errorText) {
    _Log.WriteFmt("加载失败：%s 原因：%s", {failedUrl, errorText}, 7);
  };
  // The page stays painted but nothing runs in it any more; F5 brings it
  // back in a new web process.
  chrmShow.OnRenderProcessTerminated = [this](TBrowser&, const std::string& reason) {
    _Log.WriteFmt("[%s]页面进程已结束：%s", {FormId, reason}, 7);
  };
  chrmShow.OnKeyEvent = [this](TBrowser&, const TKeyEvent& k) {
    // The page has had the key; the window's actions run from its queue.
    if (k.kind == TKeyEvent::RawKeyDown && (k.windowsKeyCode == kKeyF5 || k.windowsKeyCode == kKeyF12))
      PostMessage(Handle(), WM_KEYDOWN, static_cast<WPARAM>(k.windowsKeyCode), 0);
  };
  chrmShow.OnProcessMessageReceived = [this](TBrowser& b, const TPageMessage& m) {
    return chrmShowProcessMessageReceived(b, m);
  };
  chrmShow.OnPopupWithoutGesture = [](TBrowser&, const std::string& requesterOrigin, const std::string& targetUrl) {
    return RefusePopupWithoutGesture(requesterOrigin, targetUrl);
  };
  chrmShow.OnBeforePopup = [this](TBrowser&, const std::string& targetUrl) {
    return PopupToPage(targetUrl, [this](const std::string& code, const std::string& scriptUrl, int startLine) {
      ExecuteJavaScript(code, scriptUrl, startLine);
    });
  };
  chrmShow.OnPopupHost = [this](TBrowser&, const std::string& targetUrl) -> TPopupHost {
    static int popups = 0;
    TNewForm* w = CreatePopupWindow();
    if (!w) return {};
    w->FormId = "popup" + std::to_string(++popups);
    w->SetUrl(targetUrl);
    w->SetOpener(this);
    // The engine loads the target into the view it gets from here; the
    // first showing must not make a browser of its own.
    w->tmr1.SetEnabled(false);
    // The layer makes that view as soon as this returns: from then on the
    // window has its browser like any page window, for script calls and
    // for its own page's popups.
    w->fBrowserLive = true;
    if (FormList) FormList->AddObject(w->FormId, w);
    return {w, &w->chrmShow};
  };
  chrmShow.OnFileDialog = [this](TBrowser&, std::shared_ptr<TFileDialogRequest> request) {
    return FileDialogToWindow(OpenDialog, *request);
  };
}

void TNewForm::SetParams(const std::string& Value) {
  TFormBasic::SetParams(Value);
  if (!ParamsTaken()) return;
  const nlohmann::ordered_json& p = *ParamsJson();
  auto intOf = [](const nlohmann::ordered_json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number_integer() ? it->get<int32_t>() : 0;
  };

  fMonitorIndex = intOf(p, "monitors");
  IMonitors* monitors = Monitors();
  if (fMonitorIndex < 0 || fMonitorIndex >= monitors->Count()) {
    fMonitorIndex = 0;
  } else {
    // The chosen monitor's own geometry, wherever it lies on the desktop.
    const TRect now = Bounds();
    const TRect placed = PlaceOnMonitor(now, monitors->Bounds(fMonitorIndex));
    if (!(placed == now)) SetPosition(placed.Left, placed.Top);
  }

  auto loading = p.find("enable_loading");
  fIsEnableLoading = loading != p.end() && loading->is_boolean() && loading->get<bool>();

  auto caption = p.find("caption");
  if (caption != p.end() && caption->is_string()) SetCaption(caption->get<std::string>());

  auto icons = p.find("border_icons");
  if (icons != p.end() && icons->is_object()) {
    TBorderIcons b = BorderIcons();
    if (intOf(*icons, "sys") < 0) {
      b.systemMenu = false;
      SetBorderIcons(b);
      SetBorderStyle(TBorderStyle::None);
    } else {
      SetBorderStyle(TBorderStyle::Sizeable);
      b.systemMenu = true;
      b.minimize = intOf(*icons, "min") >= 0;
      b.maximize = intOf(*icons, "max") >= 0;
      SetBorderIcons(b);
    }
  }

  auto state = p.find("windows_state");
  if (state != p.end() && state->is_number_integer()) {
    switch (state->get<int64_t>()) {
      case 0: SetWindowState(TWindowState::Normal); break;
      case 1: SetWindowState(TWindowState::Minimized); break;
      case 2: SetWindowState(TWindowState::Maximized); break;
      default: break;
    }
  }
}

void TNewForm::HideCloseButton() { SetCloseEnabled(false); }

void TNewForm::SetOpener(TNewForm* opener) {
  fOpener = opener;
  fOpenerAlive = opener ? std::weak_ptr<bool>(opener->fAlive) : std::weak_ptr<bool>();
}

bool TNewForm::TryCreateBrowser() {
  TBrowser* opener = nullptr;
  if (auto alive = fOpenerAlive.lock(); alive && *alive && fOpener->chrmShow.Initialized())
    opener = &fOpener->chrmShow;
  const bool created = chrmShow.CreateBrowser(this, fAddress, opener);
  if (created) fBrowserLive = true;
  return created;
}

void TNewForm::FormShow() {
  TPageWindowAddress a = PageWindowAddress(fUrl, _AppPath.Get());
  _DefaultUrl.Set(a.defaultUrl);
  if (chrmShow.Initialized()) {
    chrmShow.SetFocus(true);
  } else {
    fAddress = a.address;
    fShown = true;
    tmr1.SetEnabled(!TryCreateBrowser());
  }
  chrmShow.SetFocus(true);
}

void TNewForm::tmr1Timer() {
  tmr1.SetEnabled(false);
  // Before the first showing the start address is not known yet: a browser
  // made now would stay blank. The showing creates it (or restarts this).
  if (!fShown) return;
  if (!TryCreateBrowser() && !chrmShow.Initialized()) tmr1.SetEnabled(true);
}

TNewForm* TNewForm::CreatePopupWindow() { return new TNewForm(nullptr, ""); }

void TNewForm::ActionRefExecute() { chrmShow.Reload(); }

void TNewForm::ActionF12Execute() {
  TFormTools* tools = FormToolsNeeded();
  if (tools->Visible()) {
    tools->CloseDev(&chrmShow);
    tools->Hide();
  } else {
    tools->Show();
    tools->ShowDev(&chrmShow);
  }
}

void TNewForm::WndProc(TMessage& Message) {
  if (Message.Msg == WM_KEYDOWN) {
    if (Message.WParam == static_cast<WPARAM>(kKeyF5)) ActionRefExecute();
    else if (Message.WParam == static_cast<WPARAM>(kKeyF12)) ActionF12Execute();
  }
  // Last: a WM_CLOSE frees the window in here.
  TFormBasic::WndProc(Message);
}

bool TNewForm::chrmShowProcessMessageReceived(TBrowser& Sender, const TPageMessage& message) {
  TNewFormReceivers receivers(*this);
  return RoutePageMessage(PageMessageSource(message, Sender.Owner(), false), message.name, &message.values,
                          receivers)
      .handled;
}

// ---------------------------------------------------------------------------
// Script

void TNewForm::RunScript(const std::string& code, const std::string& scriptUrl, int32_t startLine) {
  if (chrmShow.Initialized()) chrmShow.ExecuteJavaScript(JsCodeWithoutLineBreaks(code), scriptUrl, startLine);
}

void TNewForm::ExecuteJavaScript(const std::string& Code, const std::string& scriptUrl, int32_t StartLine) {
  if (!fBrowserLive) return;
  if (TApplication::IsMainThread()) {
    RunScript(Code, scriptUrl, StartLine);
  } else {
    // To the main loop in call order; the window may be gone by then.
    std::weak_ptr<bool> alive = fAlive;
    QueueOnMainThread([this, alive, Code, scriptUrl, StartLine] {
      if (auto a = alive.lock(); a && *a) RunScript(Code, scriptUrl, StartLine);
    });
  }
  // The code and the address as values, which the log bounds each.
  _Log.WriteFmt("[%s].ExecuteJavaScript(%s,%s,%d)", {FormId, Code, scriptUrl, StartLine}, 7);
}

void TNewForm::ExecuteJavaScript(const std::string& AMethodName, const TValueList& AParams) {
  ExecuteJavaScript(JsCallText(AMethodName, AParams), _DefaultUrl.Get(), 1);
}

namespace {
// Runs `fn` on the page window listed under `formId` while the list is
// locked, so that a window being freed on the main thread (which leaves
// the list first) stays whole meanwhile.
template <class F>
void OnListedNewForm(const std::string& formId, F fn) {
  if (!FormList) return;
  FormList->Lock();
  try {
    int32_t i = FormList->IndexOf(formId);
    if (auto* w = i < 0 ? nullptr : dynamic_cast<TNewForm*>(FormList->GetObject(i))) fn(*w);
  } catch (...) {
    FormList->UnLock();
    throw;
  }
  FormList->UnLock();
}
}  // namespace

void TNewForm::ExecuteNewFormJavaScript(const std::string& FormId, const std::string& Code,
                                        const std::string& scriptUrl, int32_t StartLine) {
  OnListedNewForm(FormId, [&](TNewForm& w) { w.ExecuteJavaScript(Code, scriptUrl, StartLine); });
}

void TNewForm::ExecuteNewFormJavaScript(const std::string& FormId, const std::string& AMethodName,
                                        const TValueList& AParams) {
  OnListedNewForm(FormId, [&](TNewForm& w) { w.ExecuteJavaScript(AMethodName, AParams); });
}
