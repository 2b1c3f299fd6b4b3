// The browser side of the page-message protocol: one routing function that
// decides, for a message that reached a window's web view, who acts on it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "deskbase/PublicTypes.h"
#include "platform/OriginGate.h"
#include "platform/PageMessage.h"
#include "tessel/Exception.h"

class TObject;

// Reads of a message position, each with the type the receiver expects: a
// position sent as another type, or not sent, reads as "", 0 or false.
std::string PageMessageText(const TValueList& args, size_t i);
int32_t PageMessageInt(const TValueList& args, size_t i);
bool PageMessageBool(const TValueList& args, size_t i);

// "mainform_NewPage1"
struct TNewPageRequest {
  bool center = false;
  int32_t width = 0, height = 0;
  std::string url, caption;
  bool min = false, max = false, close = false;
  int32_t top = 0, left = 0;
  std::string formId, params;
};

// "mainform_NewChildForm1"
struct TNewChildFormRequest {
  std::string formId, childFormId, type;
  int32_t top = 0, left = 0, width = 0, height = 0;
  std::string params;
};

// What the receiving window does with each name it knows. Every operation
// does nothing here; the main window and the page windows fill them in.
class TPageMessageReceivers {
 public:
  virtual ~TPageMessageReceivers() = default;

  // Main window only; every position read as text.
  virtual void UpdateApp(const std::string& scriptUrl) { (void)scriptUrl; }
  virtual void DownLoadFile(const std::string& fileName, const std::string& print, const std::string& url) {
    (void)fileName, (void)print, (void)url;
  }
  virtual void DownLoadAndPrint(const std::string& dir, const std::string& fileName,
                                const std::string& print, const std::string& url) {
    (void)dir, (void)fileName, (void)print, (void)url;
  }
  virtual void FreeResources() {}
  virtual void OpenLoading(const std::string& formId) { (void)formId; }
  virtual void CloseLoading(const std::string& formId) { (void)formId; }
  virtual void ExecuteApplication(const std::string& program, const std::string& params) {
    (void)program, (void)params;
  }
  virtual void ApplicationMinimize() {}

  // Every page window, the main window included.
  virtual void NewPage(const TNewPageRequest& request) { (void)request; }
  virtual void ClosePage(const std::string& formId) { (void)formId; }
  virtual void NewChildForm(const TNewChildFormRequest& request) { (void)request; }
  virtual void CloseChildForm(const std::string& formId, const std::string& childFormId) {
    (void)formId, (void)childFormId;
  }
  virtual void HideChildForm(const std::string& formId, const std::string& childFormId) {
    (void)formId, (void)childFormId;
  }
  virtual void ExecuteChildFormMethod(const std::string& formId, const std::string& childFormId,
                                      const std::string& params, int32_t type) {
    (void)formId, (void)childFormId, (void)params, (void)type;
  }
};

// Page-message name -> the module handler registered for it (exact names,
// letter case included; one handler per name). Modules fill it through
// IMainForm; an empty handler removes the name. A handler may remove or
// replace its own entry while it runs: the routing calls a copy.
class TProcessMessageHandlers {
 public:
  void Set(const std::string& name, const TOnMethodProcessMessageReceived& handler);
  // Null when no handler is registered under exactly this name.
  const TOnMethodProcessMessageReceived* Find(const std::string& name) const;
  void Clear() { handlers_.clear(); }

 private:
  std::map<std::string, TOnMethodProcessMessageReceived> handlers_;
};
TProcessMessageHandlers& ProcessMessageHandlers();

// Where a page message was received and who sent it.
struct TPageMessageSource {
  bool mainWindow = false;      // received by the main window's view
  std::string frameUri;         // the frame whose script object sent it
  // The Sender module handlers get: the object owning the receiving browser
  // component (TBrowser::Owner, its page window), so they can tell windows apart.
  TObject* sender = nullptr;
  // The frame's security origin ("null" for an opaque one); "" takes the
  // address's origin.
  std::string frameOrigin;
};

// The source of `message` as the view of `sender`'s window received it.
TPageMessageSource PageMessageSource(const TPageMessage& message, TObject* sender, bool mainWindow);

enum class TPageMessageRoute { Dropped, Untrusted, MainWindow, PageWindow, ModuleHandler };

struct TPageMessageOutcome {
  TPageMessageRoute route = TPageMessageRoute::Dropped;
  bool handled = false;  // the engine's "handled" mark
};

// The browser process's origin gate for page messages. JS_MAIN is present
// in every page, so only frames of the deployment's own origins may drive
// the browser process: the start address's origin, the origin on which the
// main window's first page load committed (TrustOrigin when it commits),
// page files inside the program folder and the origins listed in
// Config.ini [Security] TrustedOrigins (comma-separated).
TOriginGate& PageMessageGate();
// Trusts the start address, the program folder and the configured origins.
void ConfigurePageMessageGate(TOriginGate& gate, const std::string& startAddress);

// Routes one page message: the origin gate first (a refused origin is
// logged once through _Log); then, for a message with an argument list
// (`args` not null), the main window's own names (only when the main window
// received it), the page-window names, the module handler registered under
// exactly this name; anything else is dropped.
TPageMessageOutcome RoutePageMessage(const TPageMessageSource& source, const std::string& name,
                                     const TValueList* args, TPageMessageReceivers& receivers,
                                     TOriginGate& gate, const TProcessMessageHandlers& handlers);
// The same with the process's gate and handler table.
TPageMessageOutcome RoutePageMessage(const TPageMessageSource& source, const std::string& name,
                                     const TValueList* args, TPageMessageReceivers& receivers);
