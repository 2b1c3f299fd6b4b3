#include "platform/Browser.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "../PageWire.h"
#include "DevToolsHost.h"
#include "GuiInternal.h"
#include "KeyCodes.h"
#include "platform/App.h"
#include "platform/Engine.h"
#include "platform/HandlerGuard.h"
#include "platform/Messages.h"
#include "platform/OriginGate.h"
#include "platform/RenderCallScope.h"

namespace {

WebKitWebView* View(void* v) { return WEBKIT_WEB_VIEW(v); }

class TWebKitFileDialog : public TFileDialogRequest {
 public:
  explicit TWebKitFileDialog(WebKitFileChooserRequest* r) : request_(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(r))) {}
  ~TWebKitFileDialog() override {
    if (!answered_) webkit_file_chooser_request_cancel(request_);
    g_object_unref(request_);
  }
  int Mode() const override { return webkit_file_chooser_request_get_select_multiple(request_) ? 1 : 0; }
  std::vector<std::string> AcceptFilters() const override {
    std::vector<std::string> out;
    if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request_))
      for (; *types; ++types) out.emplace_back(*types);
    return out;
  }
  void Cont(int, const std::vector<std::string>& files) override {
    if (answered_) return;
    answered_ = true;
    std::vector<const gchar*> list;
    for (const auto& f : files) list.push_back(f.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request_, list.data());
  }
  void Cancel() override {
    if (answered_) return;
    answered_ = true;
    webkit_file_chooser_request_cancel(request_);
  }

 private:
  WebKitFileChooserRequest* request_;
  bool answered_ = false;
};

// A window the engine opened for a page (window.open, target=_blank) that
// no handler cancelled: a plain window with a browser sharing the opener's
// web process, freed when the page closes it or the engine shuts down.
struct TPopup {
  TWindow window;
  TBrowser browser;
};
std::vector<TPopup*>& Popups() {
  static std::vector<TPopup*> popups;
  return popups;
}
void FreePopup(TPopup* p) {
  auto& list = Popups();
  auto it = std::find(list.begin(), list.end(), p);
  if (it == list.end()) return;
  list.erase(it);
  delete p;
}

// A window that a page asked for without a user gesture waits here, its
// view made but in no window, until the page in it says which origin made
// it: the engine's request names the asking frame only by its referrer,
// which a sandboxed frame shares with its trusted parent, while the web
// process gives the new page the asking frame's own security origin
// (opaque for a sandboxed frame, or when the window has no opener). Only
// then is the popup rule asked; meanwhile the view neither shows nor loads.
struct TPendingPopup {
  GtkWidget* view = nullptr;  // referenced, in no window
  TBrowser* opener = nullptr;
  std::weak_ptr<bool> openerAlive;
  WebKitWebView* openerView = nullptr;  // referenced
  uint64_t openerPage = 0;
  std::string target;
  bool readyToShow = false;
  std::optional<std::string> heldOrigin;     // named while HoldPopupOrigins held it
  std::vector<WebKitPolicyDecision*> held;   // its navigations, until the answer
  std::vector<WebKitUserMessage*> messages;  // what else its page sent meanwhile
};
std::vector<TPendingPopup*>& PendingPopups() {
  static std::vector<TPendingPopup*> pending;
  return pending;
}

// What a flood of such requests may cost. Each makes a page in the
// opener's web process, and a page script asking in a loop holds every one
// of them there, refused or not, until the loop ends: the web process takes
// the close of a refused page only then. So a request counts from its view
// on, until it is let through, or, once dropped, until the opener's web
// process has taken its close. Beyond the bound a request is refused at
// once, before any page is made (window.open answers null); no origin is
// known for it, so the popup rule is not asked and nothing is logged.
constexpr int kWaitingPerPage = 16;
constexpr int kWaitingInAll = 48;
struct TWaiting {
  std::map<uint64_t, int> perPage;  // by the opener's page id
  int all = 0;
  size_t made = 0;
};
TWaiting& Waiting() {
  static TWaiting waiting;
  return waiting;
}
bool SpendWaiting(uint64_t openerPage) {
  TWaiting& w = Waiting();
  int& page = w.perPage[openerPage];
  if (page >= kWaitingPerPage || w.all >= kWaitingInAll) {
    if (!page) w.perPage.erase(openerPage);
    return false;
  }
  ++page;
  ++w.all;
  ++w.made;
  return true;
}
void RefundWaiting(uint64_t openerPage) {
  TWaiting& w = Waiting();
  auto it = w.perPage.find(openerPage);
  if (it == w.perPage.end()) return;
  if (--it->second == 0) w.perPage.erase(it);
  --w.all;
}
void RefundWhenTaken(GObject* view, GAsyncResult* result, gpointer openerPage) {
  webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  RefundWaiting(GPOINTER_TO_SIZE(openerPage));
}
// Refunds once the opener's web process has taken what was sent to it
// before now (the close of a dropped page among it): any question that the
// web process answers on its main thread, in order, serves; this one runs
// no script and changes nothing. A view without a web process, or closed,
// is answered at once.
void RefundAfterWebProcess(WebKitWebView* openerView, uint64_t openerPage) {
  webkit_web_view_can_execute_editing_command(openerView, WEBKIT_EDITING_COMMAND_COPY, nullptr, RefundWhenTaken,
                                              GSIZE_TO_POINTER(static_cast<gsize>(openerPage)));
}

// Takes `p` out of the list; false when it was gone already.
bool TakePending(TPendingPopup* p) {
  auto& list = PendingPopups();
  auto it = std::find(list.begin(), list.end(), p);
  if (it == list.end()) return false;
  list.erase(it);
  g_signal_handlers_disconnect_by_data(p->view, p);
  return true;
}
// A pending window refused or given up: its page closes with its view.
void DropPending(TPendingPopup* p) {
  for (WebKitPolicyDecision* d : p->held) {
    webkit_policy_decision_ignore(d);
    g_object_unref(d);
  }
  for (WebKitUserMessage* m : p->messages) g_object_unref(m);
  gtk_widget_destroy(p->view);
  g_object_unref(p->view);
  RefundAfterWebProcess(p->openerView, p->openerPage);
  g_object_unref(p->openerView);
  delete p;
}

}  // namespace

namespace gui {
void ClosePopups() {
  while (!PendingPopups().empty()) {
    TPendingPopup* p = PendingPopups().back();
    TakePending(p);
    DropPending(p);
  }
  while (!Popups().empty()) FreePopup(Popups().back());
}
}  // namespace gui

struct TBrowserSignals {
  static gboolean UserMessage(WebKitWebView*, WebKitUserMessage* message, TBrowser* self) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    TBrowser* target = self->EventTarget();
    if (!name) return TRUE;
    if (IsLayerMessageName(name)) {
      LayerMessage(self, target, name, params);
      return TRUE;
    }
    TPageMessage msg;
    msg.name = name;
    if (!PageWireDecode(params, msg.frameUri, msg.frameOrigin, msg.values)) return TRUE;  // not our shape: dropped
    if (target && target->OnProcessMessageReceived)
      RunGuarded([&] { target->OnProcessMessageReceived(*target, msg); }, [&] {
        TWindow* window = target->Parent();
        return "窗口[" + std::to_string(window ? window->Handle() : 0) + "]处理页面消息[" + msg.name + "]";
      });
    return TRUE;
  }

  static void LayerMessage(TBrowser* self, TBrowser* target, const std::string& name, GVariant* params) {
    const bool start = name == "corvane:load-start";
    if (!target || (!start && name != "corvane:load-end")) return;
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(tbs)"))) return;
    TFrameInfo f;
    gboolean isMain = FALSE;
    const gchar* uri = nullptr;
    g_variant_get(params, "(tb&s)", &f.id, &isMain, &uri);
    f.isMain = isMain;
    f.uri = uri;
    if (start) {
      if (target->OnLoadStart) target->OnLoadStart(*target, f);
      return;
    }
    int status = 0;
    // Only the main document's response is known to the view.
    if (f.isMain)
      if (WebKitWebResource* r = webkit_web_view_get_main_resource(View(self->view_)))
        if (WebKitURIResponse* resp = webkit_web_resource_get_response(r))
          if (g_strcmp0(webkit_uri_response_get_uri(resp), uri) == 0)
            status = static_cast<int>(webkit_uri_response_get_status_code(resp));
    if (target->OnLoadEnd) target->OnLoadEnd(*target, f, status);
  }

  static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, TBrowser* self) {
    if (event == WEBKIT_LOAD_STARTED) self->processEnded_ = false;  // a new page, in a web process that runs
    // The first commit's trust is spent: a web process started later for
    // this page (after a crash) trusts the deployment's origins only, not
    // whatever page it shows by then.
    if (event == WEBKIT_LOAD_COMMITTED && std::exchange(self->trustFirstCommit_, false))
      gui::EngineFirstCommitDone(webkit_web_view_get_page_id(view));
    TBrowser* target = self->EventTarget();
    if (event == WEBKIT_LOAD_COMMITTED && target && target->OnLoadCommitted)
      target->OnLoadCommitted(*target, webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
  }

  static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, const gchar* uri, GError* error, TBrowser* self) {
    // A load that another navigation replaced (or that became a download)
    // did not fail: the engine reports it only as cancelled/interrupted.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      return FALSE;
    TBrowser* target = self->EventTarget();
    if (target && target->OnLoadError)
      target->OnLoadError(*target, uri ? uri : "", error ? error->code : 0, error ? error->message : "");
    return FALSE;  // the engine shows its error page
  }

  static GtkWidget* Create(WebKitWebView* view, WebKitNavigationAction* action, TBrowser* self) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string target = request ? webkit_uri_request_get_uri(request) : "";
    TBrowser* events = self->EventTarget();
    if (events && events->OnPopupWithoutGesture && !webkit_navigation_action_is_user_gesture(action))
      return EngineInitialized() ? Pend(view, self, target) : nullptr;
    return Open(view, self, target, nullptr).view;
  }

  // The view a popup got and the component that took it.
  struct TOpened {
    GtkWidget* view = nullptr;
    TBrowser* browser = nullptr;
  };

  // The popup rule, then the window the opener's component gives it, else
  // a plain popup window; `existing`: the view a pending popup was made
  // with, else a new one related to `openerView`.
  static TOpened Open(WebKitWebView* openerView, TBrowser* self, const std::string& target, GtkWidget* existing) {
    TBrowser* events = self->EventTarget();
    if (events && events->OnBeforePopup && events->OnBeforePopup(*events, target)) return {};
    if (!EngineInitialized()) return {};
    if (events && events->OnPopupHost) {
      TPopupHost host = events->OnPopupHost(*events, target);
      if (host.window && host.browser && !host.browser->view_) {
        if (!host.browser->Create(host.window, nullptr, openerView, existing)) return {};
        host.browser->asked_ = target;
        WebKitWebView* hv = View(host.browser->view_);
        g_signal_connect(hv, "ready-to-show", G_CALLBACK(HostReadyToShow), host.browser);
        g_signal_connect(hv, "close", G_CALLBACK(HostClose), host.browser);
        return {GTK_WIDGET(hv), host.browser};
      }
    }
    auto* popup = new TPopup;
    Popups().push_back(popup);
    if (!popup->browser.Create(&popup->window, events ? events : self, openerView, existing)) {
      FreePopup(popup);
      return {};
    }
    popup->browser.asked_ = target;
    popup->window.OnClose = [popup](TWindow&) { FreePopup(popup); };
    WebKitWebView* pv = View(popup->browser.view_);
    g_signal_connect(pv, "ready-to-show", G_CALLBACK(ReadyToShow), popup);
    g_signal_connect(pv, "close", G_CALLBACK(PopupClose), popup);
    return {GTK_WIDGET(pv), &popup->browser};
  }

  static GtkWidget* Pend(WebKitWebView* openerView, TBrowser* self, const std::string& target) {
    const uint64_t openerPage = webkit_web_view_get_page_id(openerView);
    if (!SpendWaiting(openerPage)) return nullptr;
    auto* p = new TPendingPopup;
    p->view = GTK_WIDGET(g_object_ref_sink(webkit_web_view_new_with_related_view(openerView)));
    p->opener = self;
    p->openerAlive = self->alive_;
    p->openerView = WEBKIT_WEB_VIEW(g_object_ref(openerView));
    p->openerPage = openerPage;
    p->target = target;
    PendingPopups().push_back(p);
    g_signal_connect(p->view, "user-message-received", G_CALLBACK(PendingMessage), p);
    g_signal_connect(p->view, "decide-policy", G_CALLBACK(PendingPolicy), p);
    g_signal_connect(p->view, "ready-to-show", G_CALLBACK(PendingReady), p);
    g_signal_connect(p->view, "close", G_CALLBACK(PendingGone), p);
    g_signal_connect(p->view, "web-process-terminated", G_CALLBACK(PendingGone), p);
    return p->view;
  }

  static gboolean PendingMessage(WebKitWebView*, WebKitUserMessage* message, TPendingPopup* p) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (g_strcmp0(webkit_user_message_get_name(message), "corvane:opened-by") != 0) {
      p->messages.push_back(WEBKIT_USER_MESSAGE(g_object_ref(message)));
      return TRUE;
    }
    const std::string origin =
        params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "";
    if (originsHeld) {
      p->heldOrigin = origin;
      return TRUE;
    }
    // Not inside the view's own signal: a refusal destroys the view.
    QueueOnMainThread([p, origin] { Decide(p, origin); });
    return TRUE;
  }

  static gboolean PendingPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType,
                                TPendingPopup* p) {
    p->held.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
    return TRUE;
  }

  static void PendingReady(WebKitWebView*, TPendingPopup* p) { p->readyToShow = true; }

  static inline bool originsHeld = false;
  static void ReleaseOrigins() {
    originsHeld = false;
    for (TPendingPopup* p : PendingPopups())
      if (auto origin = std::exchange(p->heldOrigin, std::nullopt))
        QueueOnMainThread([p, origin = *origin] { Decide(p, origin); });
  }

  static void PendingGone(WebKitWebView*, TPendingPopup* p) {
    QueueOnMainThread([p] {
      if (TakePending(p)) DropPending(p);
    });
  }

  // The page in a pending window named the origin that made it: the popup
  // rule of the opener's component decides, and a window let through gets
  // what its page did meanwhile.
  static void Decide(TPendingPopup* p, const std::string& origin) {
    if (!TakePending(p)) return;
    auto alive = p->openerAlive.lock();
    TBrowser* self = alive && *alive ? p->opener : nullptr;
    TBrowser* events = self ? self->EventTarget() : nullptr;
    const bool refused = !events || events->OnPopupWithoutGesture(*events, origin, p->target);
    const TOpened opened = refused ? TOpened{} : Open(nullptr, self, p->target, p->view);
    if (!opened.view) {
      DropPending(p);
      return;
    }
    WebKitWebView* view = View(p->view);
    for (WebKitUserMessage* m : p->messages) {
      UserMessage(view, m, opened.browser);
      g_object_unref(m);
    }
    if (p->readyToShow) g_signal_emit_by_name(view, "ready-to-show");
    for (WebKitPolicyDecision* d : p->held) {
      webkit_policy_decision_use(d);
      g_object_unref(d);
    }
    g_object_unref(p->view);  // the component holds it now
    RefundWaiting(p->openerPage);
    g_object_unref(p->openerView);
    delete p;
  }

  static void ReadyToShow(WebKitWebView* view, TPopup* popup) {
    GdkRectangle g{0, 0, 0, 0};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &g);
    if (g.width > 0 && g.height > 0) popup->window.SetSize(g.width, g.height);
    if (g.x || g.y) popup->window.SetPosition(g.x, g.y);
    popup->window.Show();
  }

  static void HostReadyToShow(WebKitWebView* view, TBrowser* self) {
    if (!self->parent_) return;
    GdkRectangle g{0, 0, 0, 0};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &g);
    if (g.width > 0 && g.height > 0) self->parent_->SetSize(g.width, g.height);
    if (g.x || g.y) self->parent_->SetPosition(g.x, g.y);
    self->parent_->Show();
  }

  static void HostClose(WebKitWebView*, TBrowser* self) {
    // Not inside the view's own signal: closing may free the window.
    std::weak_ptr<bool> alive = self->alive_;
    QueueOnMainThread([self, alive] {
      if (auto a = alive.lock(); a && *a && self->parent_) self->parent_->Close();
    });
  }

  static void PopupClose(WebKitWebView*, TPopup* popup) {
    // Not inside the view's own signal: freeing destroys the view.
    QueueOnMainThread([popup] { FreePopup(popup); });
  }

  static gboolean FileChooser(WebKitWebView*, WebKitFileChooserRequest* request, TBrowser* self) {
    TBrowser* target = self->EventTarget();
    if (!target || !target->OnFileDialog) return FALSE;
    return target->OnFileDialog(*target, std::make_shared<TWebKitFileDialog>(request)) ? TRUE : FALSE;
  }

  // The window went first and took the view with it: the component stays,
  // without a browser.
  static void Destroyed(GtkWidget* view, TBrowser* self) {
    g_signal_handlers_disconnect_by_data(view, self);
    self->parent_ = nullptr;
    self->view_ = nullptr;
    g_object_unref(view);
  }

  static void WebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, TBrowser* self) {
    self->processEnded_ = true;
    TBrowser* target = self->EventTarget();
    if (!target || !target->OnRenderProcessTerminated) return;
    const char* text = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded memory limit"
                       : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "terminated by the application"
                                                                         : "crashed";
    target->OnRenderProcessTerminated(*target, text);
  }

  static gboolean Key(GtkWidget*, GdkEventKey* event, TBrowser* self) {
    // Connected after the view's own handler: only keys that the page left
    // unhandled come here, once.
    if (!self->processEnded_) ReportKey(event, self);
    return FALSE;
  }

  static gboolean KeyWithoutPage(GtkWidget*, GdkEventKey* event, TBrowser* self) {
    // Connected before the view's own handler. A view whose web process
    // ended hands keys to nobody and never gives them back as unhandled:
    // they are reported here instead (F5 reloads the page in a new one).
    if (self->processEnded_) ReportKey(event, self);
    return FALSE;
  }

  static void ReportKey(GdkEventKey* event, TBrowser* self) {
    TBrowser* target = self->EventTarget();
    if (target && target->OnKeyEvent) target->OnKeyEvent(*target, gui::ToKeyEvent(event));
  }
};

TBrowser::TBrowser(TObject* owner) : owner_(owner) {}

TBrowser::~TBrowser() {
  *alive_ = false;
  if (!view_) return;
  AssertMainThread(__func__);
  WebKitWebView* v = View(view_);
  g_signal_handlers_disconnect_by_data(v, this);
  gtk_widget_destroy(GTK_WIDGET(v));
  g_object_unref(v);
}

TBrowser* TBrowser::EventTarget() {
  if (!forwardAlive_) return this;
  return *forwardAlive_ ? forwardTo_ : nullptr;
}

bool TBrowser::CreateBrowser(TWindow* parent, const std::string& url, TBrowser* opener) {
  AssertMainThread(__func__);
  if (!EngineInitialized() || view_ || !parent) return false;
  if (!Create(parent, nullptr, opener ? opener->view_ : nullptr, nullptr)) return false;
  // Told before the load, on the channel the load itself takes.
  if (trustFirstCommit_) gui::EngineTrustFirstCommit(webkit_web_view_get_page_id(View(view_)));
  asked_ = PageAddress(url);
  webkit_web_view_load_uri(View(view_), asked_.c_str());
  return true;
}

bool TBrowser::Create(TWindow* parent, TBrowser* forwardTo, void* relatedView, void* existingView) {
  WebKitWebContext* ctx = gui::EngineContext();
  if (!ctx) return false;
  // A related view shares its opener's web process and settings.
  GtkWidget* w = existingView ? GTK_WIDGET(existingView)
                 : relatedView ? webkit_web_view_new_with_related_view(View(relatedView))
                               : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings",
                                                         gui::EngineSettings(), nullptr));
  view_ = g_object_ref_sink(w);
  parent_ = parent;
  if (forwardTo) {
    forwardTo_ = forwardTo;
    forwardAlive_ = forwardTo->alive_;
  }
  g_signal_connect(w, "user-message-received", G_CALLBACK(TBrowserSignals::UserMessage), this);
  g_signal_connect(w, "load-changed", G_CALLBACK(TBrowserSignals::LoadChanged), this);
  g_signal_connect(w, "load-failed", G_CALLBACK(TBrowserSignals::LoadFailed), this);
  g_signal_connect(w, "create", G_CALLBACK(TBrowserSignals::Create), this);
  g_signal_connect(w, "run-file-chooser", G_CALLBACK(TBrowserSignals::FileChooser), this);
  g_signal_connect(w, "web-process-terminated", G_CALLBACK(TBrowserSignals::WebProcessTerminated), this);
  g_signal_connect(w, "key-press-event", G_CALLBACK(TBrowserSignals::KeyWithoutPage), this);
  g_signal_connect_after(w, "key-press-event", G_CALLBACK(TBrowserSignals::Key), this);
  g_signal_connect(w, "destroy", G_CALLBACK(TBrowserSignals::Destroyed), this);
  gtk_container_add(GTK_CONTAINER(gui::ClientArea(parent)), w);
  gtk_widget_show(w);
  // Reported from the loop, as the engine reports a new browser.
  std::weak_ptr<bool> alive = alive_;
  QueueOnMainThread([this, alive] {
    auto a = alive.lock();
    if (a && *a && OnAfterCreated) OnAfterCreated(*this);
  });
  return true;
}

void TBrowser::LoadURL(const std::string& url) {
  AssertMainThread(__func__);
  if (!view_) return;
  asked_ = PageAddress(url);
  webkit_web_view_load_uri(View(view_), asked_.c_str());
}

void TBrowser::Reload() {
  AssertMainThread(__func__);
  if (!view_) return;
  WebKitWebView* v = View(view_);
  // The engine reloads the history entry of the last committed document;
  // without one (the first load never committed) it starts a new web
  // process for a crashed view and loads nothing into it.
  if (!asked_.empty() && !webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(v)))
    webkit_web_view_load_uri(v, asked_.c_str());
  else
    webkit_web_view_reload(v);
}

std::string TBrowser::Url() const {
  AssertMainThread(__func__);
  const gchar* uri = view_ ? webkit_web_view_get_uri(View(view_)) : nullptr;
  return uri ? uri : "";
}

void TBrowser::ExecuteJavaScript(const std::string& code, const std::string& scriptUrl, int) {
  AssertMainThread(__func__);
  if (!view_) return;
  webkit_web_view_evaluate_javascript(View(view_), code.data(), static_cast<gssize>(code.size()), nullptr,
                                      scriptUrl.empty() ? nullptr : scriptUrl.c_str(), nullptr, nullptr,
                                      nullptr);
}

void TBrowser::ShowDevTools(TWindow* host) {
  AssertMainThread(__func__);
  if (!view_) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(View(view_));
  gui::SetInspectorHost(inspector, host);
  webkit_web_inspector_show(inspector);
}

void TBrowser::CloseDevTools(TWindow* host) {
  AssertMainThread(__func__);
  if (!view_) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(View(view_));
  if (gui::InspectorHostedIn(inspector, host)) gui::TakeInspectorOut(inspector);
  webkit_web_inspector_close(inspector);
}

bool TBrowser::DevToolsHostedIn(TWindow* host) const {
  AssertMainThread(__func__);
  return view_ && gui::InspectorHostedIn(webkit_web_view_get_inspector(View(view_)), host);
}

bool TBrowser::DevToolsShowing() const {
  AssertMainThread(__func__);
  return view_ && webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(View(view_))) != nullptr;
}

void TBrowser::SetFocus(bool focus) {
  AssertMainThread(__func__);
  if (view_ && focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

TGesturelessPopupViews GesturelessPopupViews() {
  AssertMainThread(__func__);
  return {Waiting().made, static_cast<size_t>(Waiting().all)};
}

void HoldPopupOrigins(bool hold) {
  AssertMainThread(__func__);
  if (hold)
    TBrowserSignals::originsHeld = true;
  else
    TBrowserSignals::ReleaseOrigins();
}
