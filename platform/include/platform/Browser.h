// The browser component: one web view filling a window's client area, with
// the operations and events the page windows use. Events arrive on the main
// thread. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PageMessage.h"
#include "platform/Window.h"

struct TFrameInfo {
  uint64_t id = 0;
  bool isMain = false;
  std::string uri;
};

// A file chooser the page opened. The receiver answers with Cont or Cancel;
// a request dropped without an answer is cancelled.
class TFileDialogRequest {
 public:
  virtual ~TFileDialogRequest() = default;
  // 0 open one file, 1 open several files.
  virtual int Mode() const = 0;
  // The accept types of the page's file input, in order.
  virtual std::vector<std::string> AcceptFilters() const = 0;
  virtual void Cont(int filterIndex, const std::vector<std::string>& files) = 0;
  virtual void Cancel() = 0;
};

class TObject;
class TBrowser;

// Where a popup that a page opened is shown: a window and the component in
// it that has no view yet.
struct TPopupHost {
  TWindow* window = nullptr;
  TBrowser* browser = nullptr;
};

class TBrowser {
 public:
  // `owner`: the object this component belongs to (its page window); page
  // messages name it as their Sender.
  explicit TBrowser(TObject* owner = nullptr);
  ~TBrowser();
  TBrowser(const TBrowser&) = delete;
  TBrowser& operator=(const TBrowser&) = delete;

  // Creates the web view as the filling child of `parent`'s client area and
  // loads `url`. With `opener`, the view shares the opener's web process
  // (windows opened by pages). False, and nothing created, while the engine
  // is not initialised or when this component already has its view.
  bool CreateBrowser(TWindow* parent, const std::string& url, TBrowser* opener = nullptr);
  // Before CreateBrowser, for the main window's page: the render side of
  // the web process trusts the origin of the first document this browser's
  // main frame commits (after redirects) from that document's first script
  // on. The browser process learns it only with OnLoadCommitted, when the
  // page's first scripts may have run already. Only the first commit: a
  // web process started for this page after it trusts no page by its commit.
  void TrustFirstCommitInWebProcess() { trustFirstCommit_ = true; }
  // False again once the parent window was destroyed (with the view).
  bool Initialized() const { return view_ != nullptr; }
  TWindow* Parent() const { return parent_; }
  TObject* Owner() const { return owner_; }

  void LoadURL(const std::string& url);
  // The page again. A view whose main frame never committed a document
  // (its web process ended before the first answer came) loads the
  // address it was last asked for instead: the engine has nothing to reload.
  void Reload();
  // The main frame's current address.
  std::string Url() const;
  // Runs script in the main frame; `scriptUrl` names the source in error
  // reports. The start line has no equivalent and is ignored.
  void ExecuteJavaScript(const std::string& code, const std::string& scriptUrl = "", int startLine = 0);
  // The web inspector, filling `host`'s client area (above what it holds),
  // or in a window of its own without a host.
  void ShowDevTools(TWindow* host = nullptr);
  // Takes the inspector out of `host` first, then closes it.
  void CloseDevTools(TWindow* host = nullptr);
  bool DevToolsShowing() const;
  bool DevToolsHostedIn(TWindow* host) const;
  void SetFocus(bool focus);

  // Events. Popups that the engine opens report theirs to the component of
  // the window that opened them, as one component serves all its browsers.
  std::function<void(TBrowser&)> OnAfterCreated;
  // Load start and end of every frame, the main frame included, in order
  // with page messages. The status is the HTTP status where known, else 0.
  std::function<void(TBrowser&, const TFrameInfo&)> OnLoadStart;
  std::function<void(TBrowser&, const TFrameInfo&, int httpStatus)> OnLoadEnd;
  // The main frame committed a new document at `url` (after redirects).
  std::function<void(TBrowser&, const std::string& url)> OnLoadCommitted;
  // The main frame failed to load `failedUrl`.
  std::function<void(TBrowser&, const std::string& failedUrl, int errorCode, const std::string& errorText)>
      OnLoadError;
  // A page message from a script object; true when handled.
  std::function<bool(TBrowser&, const TPageMessage&)> OnProcessMessageReceived;
  // A page asks for a window without a user gesture (from a timer, its
  // load, its own script): `requesterOrigin` is the security origin of the
  // frame that asked, as the engine serialises it ("scheme://host[:port]";
  // "null" for an opaque one: a sandboxed frame, a data: or local document,
  // a window opened without its opener). It is known only once the new
  // page runs, so the window neither loads nor shows before this answers.
  // True refuses the popup; OnBeforePopup is not asked then.
  std::function<bool(TBrowser&, const std::string& requesterOrigin, const std::string& targetUrl)>
      OnPopupWithoutGesture;
  // A page asks to open a window for `targetUrl`; true cancels it,
  // otherwise the engine opens a plain popup window.
  std::function<bool(TBrowser&, const std::string& targetUrl)> OnBeforePopup;
  // A popup that OnBeforePopup let through: the receiver may give the
  // window that hosts it. The layer then makes the host component's view,
  // related to this one (the same web process), the engine loads the
  // target into it, the window is shown when the page is ready (at the
  // size and place the page asked for, if any) and the page's
  // window.close() closes it as the user would (TWindow::Close). The host
  // component's events are its own. No window or component, or a component
  // that has its view already: the engine's plain popup window.
  std::function<TPopupHost(TBrowser&, const std::string& targetUrl)> OnPopupHost;
  // True: the receiver shows its own dialog and answers the request;
  // false: the engine's dialog.
  std::function<bool(TBrowser&, std::shared_ptr<TFileDialogRequest> request)> OnFileDialog;
  // The web process that served this view's page ended without being asked
  // to (crashed, ran out of memory, or ended itself because it could not
  // start); `reason` says which. The view shows the engine's own state.
  std::function<void(TBrowser&, const std::string& reason)> OnRenderProcessTerminated;
  // A key-down the page left unhandled (kind RawKeyDown), once; every
  // key-down while the view's web process has ended.
  std::function<void(TBrowser&, const TKeyEvent&)> OnKeyEvent;

  // The toolkit's web view, for the layer's own units.
  void* NativeView() const { return view_; }

 private:
  friend struct TBrowserSignals;
  // `existingView`: a view the engine made for a popup already, taken
  // over in place of a new one.
  bool Create(TWindow* parent, TBrowser* opener, void* relatedView, void* existingView);
  TBrowser* EventTarget();

  void* view_ = nullptr;  // WebKitWebView, referenced
  TObject* owner_ = nullptr;
  TWindow* parent_ = nullptr;
  // Events of a popup go to its opener's component while that lives.
  TBrowser* forwardTo_ = nullptr;
  std::shared_ptr<bool> forwardAlive_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The web process ended and no page has started loading since.
  bool processEnded_ = false;
  bool trustFirstCommit_ = false;
  // What CreateBrowser, LoadURL or the engine's popup last asked the view
  // to load, for Reload.
  std::string asked_;
};

// Windows that pages ask for without a user gesture, for tests: how many
// page views were made for them since the start, and how many count now
// against the bound on those that may hold a page in their opener's web
// process (waiting for their origin, or refused and not yet let go there),
// per opening page and in all.
struct TGesturelessPopupViews {
  size_t made = 0;
  size_t waiting = 0;
};
TGesturelessPopupViews GesturelessPopupViews();

// A seam for tests, which no page or user reaches: while held, the origin
// that a waiting window's page names is kept unanswered, so the window's
// navigations and page messages wait; releasing answers every kept one.
void HoldPopupOrigins(bool hold);
