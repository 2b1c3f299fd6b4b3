/*
 * Routes messages that pages send to the browser process. RoutePageMessage first asks an origin
 * gate whether the sending frame is admitted. It then tries the main-window names (for the main
 * window only), then the names every page window handles, then a table of named handlers that
 * modules register. The outcome reports which route took the message and whether it was handled.
 * The gate and the handler table are process-wide statics, and argument readers yield empty, 0 or
 * false for a missing or mistyped position rather than failing.
 */
#include "shell/PageMessages.h"

#include "base/BaseConsts.h"
#include "tessel/ProgramFolder.h"

std::string PageMessageText(const TValueList& args, size_t i) {
  return i < args.size() && args[i].IsText() ? args[i].AsText() : std::string();
}

int32_t PageMessageInt(const TValueList& args, size_t i) {
  if (i >= args.size()) return 0;
  if (args[i].IsInt()) return args[i].AsInt();
  // A 64-bit value keeps only its low 32 bits, so 0x100000005 reads as 5 and 0xFFFFFFFF as -1.
  if (args[i].IsInt64()) return static_cast<int32_t>(static_cast<uint32_t>(args[i].AsInt64()));
  return 0;
}

bool PageMessageBool(const TValueList& args, size_t i) {
  return i < args.size() && args[i].IsBool() && args[i].AsBool();
}

// An empty handler removes the name, so Find never returns an empty function; a second Set for a
// name replaces the first.
void TProcessMessageHandlers::Set(const std::string& name, const TOnMethodProcessMessageReceived& handler) {
  if (handler)
    handlers_[name] = handler;
  else
    handlers_.erase(name);
}

const TOnMethodProcessMessageReceived* TProcessMessageHandlers::Find(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() || !it->second ? nullptr : &it->second;
}

// One gate per process, built on first use; initialization of a function-local static is
// thread-safe in C++11.
TOriginGate& PageMessageGate() {
  static TOriginGate gate;
  return gate;
}

// Trusts the start address, the program folder and whatever the Security/TrustedOrigins setting
// holds, read as one string.
void ConfigurePageMessageGate(TOriginGate& gate, const std::string& startAddress) {
  gate.TrustOrigin(startAddress);
  gate.TrustFolder(ProgramFolder());
  gate.TrustOrigins(ConfigIni()->ReadString("Security", "TrustedOrigins", ""));
}

TProcessMessageHandlers& ProcessMessageHandlers() {
  static TProcessMessageHandlers table;
  return table;
}

namespace {

// The names only the main window acts on. Each reads its positions as text.
bool RouteMainWindowName(const std::string& name, const TValueList& a, TPageMessageReceivers& r) {
  auto t = [&a](size_t i) { return PageMessageText(a, i); };
  if (name == "mainform_UpdateApp")
    r.UpdateApp(t(0));
  else if (name == "mainform_DownLoadFile")
    r.DownLoadFile(t(0), t(1), t(2));
  else if (name == "DownLoadAndPrint")
    r.DownLoadAndPrint(t(0), t(1), t(2), t(3));
  else if (name == "mainform_FreeResources")
    r.FreeResources();
  else if (name == "mainform_OpenLoading")
    r.OpenLoading(t(0));
  else if (name == "mainform_CloseLoading")
    r.CloseLoading(t(0));
  else if (name == "mainform_executeApplication")
    r.ExecuteApplication(t(0), t(1));
  else if (name == "mainform_ApplicationMinimize")
    r.ApplicationMinimize();
  else
    return false;
  return true;
}

// The window and child-form names every page window acts on; sets `handled`
// as the engine is told (the first three mark the message handled).
bool RoutePageWindowName(const std::string& name, const TValueList& a, TPageMessageReceivers& r,
                         bool& handled) {
  auto t = [&a](size_t i) { return PageMessageText(a, i); };
  auto n = [&a](size_t i) { return PageMessageInt(a, i); };
  auto b = [&a](size_t i) { return PageMessageBool(a, i); };
  // Positions fill the request in the order page script sends them: center, width, height, url,
  // caption, min, max, close, top, left, formId, params. A missing one reads as false, 0 or empty.
  if (name == "mainform_NewPage1") {
    TNewPageRequest q;
    q.center = b(0);
    q.width = n(1);
    q.height = n(2);
    q.url = t(3);
    q.caption = t(4);
    q.min = b(5);
    q.max = b(6);
    q.close = b(7);
    q.top = n(8);
    q.left = n(9);
    q.formId = t(10);
    q.params = t(11);
    r.NewPage(q);
    handled = true;
  } else if (name == "mainform_ClosePage") {
    r.ClosePage(t(0));
    handled = true;
  } else if (name == "mainform_NewChildForm1") {
    TNewChildFormRequest q;
    q.formId = t(0);
    q.childFormId = t(1);
    q.type = t(2);
    q.top = n(3);
    q.left = n(4);
    q.width = n(5);
    q.height = n(6);
    q.params = t(7);
    r.NewChildForm(q);
    handled = true;
  } else if (name == "mainform_CloseChildForm") {
    // The close, hide and method-call names leave handled as it was.
    r.CloseChildForm(t(0), t(1));
  } else if (name == "mainform_HideChildForm") {
    r.HideChildForm(t(0), t(1));
  } else if (name == "mainform_executeChildFormMethod") {
    r.ExecuteChildFormMethod(t(0), t(1), t(2), n(3));
  } else {
    return false;
  }
  return true;
}

// The engine's id of a render process as the sender of a page message.
constexpr int32_t kRenderProcess = 1;

}  // namespace

TPageMessageSource PageMessageSource(const TPageMessage& message, TObject* sender, bool mainWindow) {
  TPageMessageSource source;
  source.mainWindow = mainWindow;
  source.frameUri = message.frameUri;
  source.frameOrigin = message.frameOrigin;
  source.sender = sender;
  return source;
}

TPageMessageOutcome RoutePageMessage(const TPageMessageSource& source, const std::string& name,
                                     const TValueList* args, TPageMessageReceivers& receivers,
                                     TOriginGate& gate, const TProcessMessageHandlers& handlers) {
  TPageMessageOutcome out;
  // The gate is checked before anything else, so an unadmitted frame reaches no receiver and no
  // handler; the callback logs the refused origin.
  const bool admitted = gate.Admit(source.frameUri, source.frameOrigin, [](const std::string& origin) {
    _Log.WriteFmt("页面消息来源[%s]不受信任，已忽略", {origin}, 7);
  });
  if (!admitted) {
    out.route = TPageMessageRoute::Untrusted;
    return out;
  }
  // With no argument list, no receiver or handler runs even for an admitted message.
  if (!args) return out;

  // Main-window names are tried first and only for the main window. From another window they fall
  // through to the page-window names and then to the handler table.
  if (source.mainWindow && RouteMainWindowName(name, *args, receivers)) {
    out.route = TPageMessageRoute::MainWindow;
    return out;
  }
  if (RoutePageWindowName(name, *args, receivers, out.handled)) {
    out.route = TPageMessageRoute::PageWindow;
    return out;
  }
  if (const auto* found = handlers.Find(name)) {
    // A copy runs: a handler may remove or replace its own entry while it
    // runs, which would destroy the function (and its captures) mid-call.
    const TOnMethodProcessMessageReceived handler = *found;
    std::vector<std::string> texts;
    texts.reserve(args->size());
    // Handlers get every argument as text, and a non-text argument becomes an empty string, so a
    // number sent from the page arrives as "".
    for (size_t i = 0; i < args->size(); ++i) texts.push_back(PageMessageText(*args, i));
    bool handled = false;
    // The sender id passed is always kRenderProcess.
    handler(source.sender, kRenderProcess, name, texts, handled);
    out.route = TPageMessageRoute::ModuleHandler;
    out.handled = handled;
  }
  return out;
}

// The overload most callers use, which goes through the process-wide gate and handler table.
TPageMessageOutcome RoutePageMessage(const TPageMessageSource& source, const std::string& name,
                                     const TValueList* args, TPageMessageReceivers& receivers) {
  return RoutePageMessage(source, name, args, receivers, PageMessageGate(), ProcessMessageHandlers());
}
