// The web extension: the render role inside WebKit's web process. It runs
// the shell's render start with the program folder and token it is given,
// exposes the returned script objects in every frame, sends page messages
// from the calling frame, signs requests and reports frame loads.
#include <webkit2/webkit-web-extension.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../JsonString.h"
#include "../PageWire.h"
#include "deskbase/JsClass.h"
#include "platform/OriginGate.h"
#include "platform/RenderCallScope.h"
#include "platform/RenderHost.h"
#include "tessel/ProgramFolder.h"

namespace {

WebKitWebExtension* extension = nullptr;
std::vector<TJsClass> scriptObjects;
// False once the process ends in order: module objects are being freed, so
// no script call reaches them any more.
bool scriptCallsOpen = true;
// The signing origins as last told, and the pages whose first committed
// main document's origin is trusted (the main window's) until it comes.
std::vector<std::string> signingOrigins;
std::set<guint64> firstCommitPages;

// What a frame's address says about who is calling: its origin, or for an
// address without one (about:, data:, file:) the address itself.
std::string OriginKey(const char* uri) {
  std::string u = uri ? uri : "";
  std::string origin = UrlOrigin(u);
  return origin.empty() ? u.substr(0, u.find('#')) : origin;
}

// The frame a script object was registered in, for the document it was
// registered for. The frame may go away while a page still holds one of
// its functions; a weak reference finds that out. It may also have moved
// on to a document of another origin while a page of the old one kept a
// function: such a call must not speak for the new origin.
// Which document of its frame this is: counted up each time the frame's
// window object is cleared for a new one.
guint DocumentNumber(WebKitFrame* f) { return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(f), "corvane-document")); }

struct FrameRef {
  GWeakRef frame;
  guint64 pageId = 0;
  std::string originKey;
  guint document = 0;
  // The document's security origin once asked: it never changes.
  std::optional<std::string> securityOrigin;
  explicit FrameRef(WebKitFrame* f, guint64 page)
      : pageId(page), originKey(OriginKey(webkit_frame_get_uri(f))), document(DocumentNumber(f)) {
    g_weak_ref_init(&frame, f);
  }
  ~FrameRef() { g_weak_ref_clear(&frame); }
  FrameRef(const FrameRef&) = delete;
  FrameRef& operator=(const FrameRef&) = delete;
};

struct MethodBinding {
  std::shared_ptr<FrameRef> frame;
  const TJsMethod* method;
};

void SendToView(WebKitWebPage* page, const char* name, GVariant* params) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, nullptr, nullptr);
}

// What the frame's current document says of itself: `expression`, a text,
// evaluated in a script world of our own, or `otherwise`. WebKit's extension
// API tells neither a frame's origin nor its document's address, and the
// page's own script world cannot be asked: there every property may be
// replaced by the page. Our world sees the same document with properties of
// its own.
std::string FrameDocumentSays(WebKitFrame* frame, const char* expression, const std::string& otherwise) {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("corvane-origin");
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  std::string said = otherwise;
  if (JSCValue* v = jsc_context_evaluate(ctx, expression, -1)) {
    if (jsc_value_is_string(v)) {
      gchar* text = jsc_value_to_string(v);
      if (text && *text) said = text;
      g_free(text);
    }
    g_object_unref(v);
  }
  jsc_context_clear_exception(ctx);
  g_object_unref(ctx);
  return said;
}

// A frame's security origin as the engine serialises it (self.origin:
// "scheme://host[:port]", "null" for an opaque one).
std::string FrameSecurityOrigin(WebKitFrame* frame) { return FrameDocumentSays(frame, "self.origin", "null"); }

// Collects the page messages of one script call and sends them when the
// call returned normally: a call that throws sends nothing.
class TFrameSink : public IPageMessageSink {
 public:
  explicit TFrameSink(FrameRef& ref) : ref_(ref) {}
  ~TFrameSink() override {
    for (auto& m : pending_) g_variant_unref(m.second);
  }

  bool SendPageMessage(const std::string& name, const TValueList& values) override {
    if (!webkit_web_extension_get_page(extension, ref_.pageId)) return false;
    const TRenderCaller caller = Caller();
    if (caller.origin.empty()) return false;
    pending_.emplace_back(name, g_variant_ref_sink(PageWireEncode(caller.frameUri, caller.origin, values)));
    return true;
  }

  // The frame, asked once per call: its document's address and origin.
  TRenderCaller Caller() override {
    if (asked_) return caller_;
    asked_ = true;
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&ref_.frame));
    if (!frame) return caller_;
    const gchar* uri = webkit_frame_get_uri(frame);
    if (OriginKey(uri) == ref_.originKey) {
      // The origin is kept while the frame shows the document these
      // functions were made for; a function kept from an earlier document
      // asks again.
      const bool sameDocument = DocumentNumber(frame) == ref_.document;
      std::string origin = sameDocument && ref_.securityOrigin ? *ref_.securityOrigin : FrameSecurityOrigin(frame);
      if (sameDocument) ref_.securityOrigin = origin;
      caller_ = {uri ? uri : "", std::move(origin)};
    }
    g_object_unref(frame);
    return caller_;
  }

  void Flush() {
    WebKitWebPage* page = webkit_web_extension_get_page(extension, ref_.pageId);
    for (auto& m : pending_) {
      if (page) SendToView(page, m.first.c_str(), m.second);
      g_variant_unref(m.second);
    }
    pending_.clear();
  }

 private:
  FrameRef& ref_;
  std::vector<std::pair<std::string, GVariant*>> pending_;
  bool asked_ = false;
  TRenderCaller caller_;
};

// Every code unit of a script string, as UTF-8. The engine's own UTF-8
// conversion (jsc_value_to_string and its byte form) stops at the first
// unpaired surrogate, so text a page cut inside a pair would lose all that
// follows: two different keys would become one. JSON.stringify of a string
// escapes each unpaired surrogate and reads nothing of the page (no toJSON,
// no global JSON object); its output is well-formed, so the conversion of
// that output is whole. Text longer than the writer takes comes out cut
// short, without an error: that is refused, never passed on cut. False
// when the text could not be read whole (a script error left pending).
bool ScriptStringText(JSCContext* ctx, JSCValue* v, std::string& out) {
  gchar* json = jsc_value_to_json(v, 0);
  const bool whole = json && !jsc_context_get_exception(ctx) && JsonStringText(json, out);
  g_free(json);
  if (!whole && !jsc_context_get_exception(ctx))
    jsc_context_throw(ctx, "the text of an argument could not be read whole");
  return whole;
}

// A page argument for a parameter of `kind`, in the engine-neutral form;
// false when converting it raised a script exception (left pending on the
// context for the page). Only what the conversion table reads for that
// kind is asked of the value: an integer parameter takes no object's text.
bool ToValueIn(JSCContext* ctx, JSCValue* v, TJsParamKind kind, TJsValueIn& out) {
  if (jsc_value_is_undefined(v)) {
    out.kind = TJsValueIn::Kind::Undefined;
  } else if (jsc_value_is_null(v)) {
    out.kind = TJsValueIn::Kind::Null;
  } else if (jsc_value_is_boolean(v)) {
    out.kind = TJsValueIn::Kind::Bool;
    out.boolean = jsc_value_to_boolean(v);
    out.text = out.boolean ? "true" : "false";
  } else if (jsc_value_is_string(v)) {
    out.kind = TJsValueIn::Kind::String;
    return ScriptStringText(ctx, v, out.text);
  } else if (jsc_value_is_number(v)) {
    out.kind = TJsValueIn::Kind::Number;
    out.number = jsc_value_to_double(v);
    gchar* s = jsc_value_to_string(v);
    out.text = s ? s : "";
    g_free(s);
  } else if (kind == TJsParamKind::Text) {
    // An object, a symbol or a big integer: the page's String() of it, as
    // its own code would call it (an object's toString included), read
    // whole like any other script string. The engine's own conversion
    // would cut the text, and refuses a symbol.
    out.kind = TJsValueIn::Kind::Other;
    JSCValue* global = jsc_context_get_global_object(ctx);
    JSCValue* toText = jsc_value_object_get_property(global, "String");
    JSCValue* text = nullptr;
    if (!jsc_context_get_exception(ctx) && jsc_value_is_function(toText))
      text = jsc_value_function_call(toText, JSC_TYPE_VALUE, v, G_TYPE_NONE);
    bool ok = false;
    if (jsc_context_get_exception(ctx)) {
      // The page's own error, pending for it.
    } else if (text && jsc_value_is_string(text)) {
      ok = ScriptStringText(ctx, text, out.text);
    } else {
      jsc_context_throw(ctx, "String() of an argument gave no text");
    }
    if (text) g_object_unref(text);
    if (toText) g_object_unref(toText);
    g_object_unref(global);
    return ok;
  } else {
    out.kind = TJsValueIn::Kind::Other;  // no whole number: the conversion refuses it
  }
  return true;
}

// The result as a script string of every byte of `text`: a C string would
// end the page's text at its first U+0000.
JSCValue* ScriptText(JSCContext* ctx, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  return value;
}

// Returns a new reference, which the engine's call takes over.
JSCValue* CallMethod(GPtrArray* args, MethodBinding* b) {
  JSCContext* ctx = jsc_context_get_current();
  jsc_context_clear_exception(ctx);
  if (!scriptCallsOpen) {
    jsc_context_throw(ctx, "the web process is ending");
    return nullptr;
  }
  // The declared parameters only: an extra argument is ignored, never
  // read (its toString does not run, and nothing it raises fails the call).
  const std::vector<TJsParamKind>& kinds = b->method->params;
  std::vector<TJsValueIn> in(std::min<size_t>(args->len, kinds.size()));
  for (size_t i = 0; i < in.size(); ++i)
    if (!ToValueIn(ctx, static_cast<JSCValue*>(g_ptr_array_index(args, i)), kinds[i], in[i])) return nullptr;
  TFrameSink sink(*b->frame);
  std::string result;
  try {
    TJsArgs converted = ConvertJsArgs(*b->method, in);
    TRenderCallScope scope(&sink);
    result = b->method->func(converted);
  } catch (...) {
    // Whatever a module's function raises, an int included, becomes the
    // page's script error: nothing may unwind into the engine, which would
    // end the web process and blank every page it serves.
    jsc_context_throw(ctx, CurrentErrorMessage().c_str());
    return nullptr;
  }
  sink.Flush();
  return ScriptText(ctx, result);
}

// One document's load in a frame: started when the frame's window object
// was cleared for it, ended exactly once: by its load event, or with status
// 0 when the document goes away first (pagehide, the frame's next document,
// the frame's destruction), so the browser's loading overlay never waits
// for an end that cannot come.
struct TDocumentLoad {
  std::shared_ptr<FrameRef> frame;
  guint64 frameId = 0;
  bool isMain = false;
  std::string uri;
  bool ended = false;
};

// The document of each frame whose load has started and not ended.
std::map<guint64, std::shared_ptr<TDocumentLoad>>& OpenLoads() {
  static auto* loads = new std::map<guint64, std::shared_ptr<TDocumentLoad>>;
  return *loads;
}

void SendLoadEvent(const char* name, WebKitWebPage* page, guint64 frameId, bool isMain, const std::string& uri) {
  SendToView(page, name, g_variant_new("(tbs)", frameId, static_cast<gboolean>(isMain), uri.c_str()));
}

// `loaded`: the document's own load event, while it still is the frame's
// document (its address now is the frame's); otherwise the document went
// away and keeps the address it started with.
void EndLoad(const std::shared_ptr<TDocumentLoad>& load, bool loaded) {
  if (load->ended) return;
  load->ended = true;
  auto it = OpenLoads().find(load->frameId);
  if (it != OpenLoads().end() && it->second == load) OpenLoads().erase(it);
  WebKitWebPage* page = webkit_web_extension_get_page(extension, load->frame->pageId);
  if (!page) return;
  std::string uri = load->uri;
  if (loaded)
    if (auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&load->frame->frame))) {
      if (const gchar* now = webkit_frame_get_uri(frame)) uri = now;
      g_object_unref(frame);
    }
  SendLoadEvent("corvane:load-end", page, load->frameId, load->isMain, uri);
}

struct LoadBinding {
  std::shared_ptr<TDocumentLoad> load;
  bool isLoadEvent = false;
};

// The frame's window fired "load" (its document with everything in it has
// finished) or "pagehide" (the document goes away). Only the browser's own
// events count.
void OnFrameLoadOrHide(GPtrArray* args, LoadBinding* b) {
  if (b->load->ended || args->len < 1) return;
  JSCValue* trusted = jsc_value_object_get_property(static_cast<JSCValue*>(g_ptr_array_index(args, 0)), "isTrusted");
  bool isTrusted = trusted && jsc_value_to_boolean(trusted);
  if (trusted) g_object_unref(trusted);
  if (isTrusted) EndLoad(b->load, b->isLoadEvent);
}

// The frame itself is gone (an iframe removed from its page): whatever it
// had started ends.
void OnFrameDestroyed(gpointer frameId, GObject*) {
  auto it = OpenLoads().find(static_cast<guint64>(reinterpret_cast<uintptr_t>(frameId)));
  if (it != OpenLoads().end()) EndLoad(std::shared_ptr<TDocumentLoad>(it->second), false);
}

void AddWindowListener(JSCContext* ctx, JSCValue* window, const char* event,
                       const std::shared_ptr<TDocumentLoad>& load) {
  JSCValue* listener = jsc_value_new_function_variadic(
      ctx, nullptr, G_CALLBACK(OnFrameLoadOrHide), new LoadBinding{load, std::string_view(event) == "load"},
      [](gpointer p) { delete static_cast<LoadBinding*>(p); }, G_TYPE_NONE);
  JSCValue* r = jsc_value_object_invoke_method(window, "addEventListener", G_TYPE_STRING, event, JSC_TYPE_VALUE,
                                               listener, G_TYPE_NONE);
  if (r) g_object_unref(r);
  g_object_unref(listener);
}

// The main window's first document: its origin is trusted before any of
// its scripts runs, as the browser process trusts it once it committed.
// The frame's initial empty document may get its window object while the
// first load is still under way (a load asked for meanwhile, as F5 asks for
// one, gives it one): the frame then tells the address it is loading, while
// the document is about:blank of an opaque origin. Only the document's own
// address says which document this is, and the trust waits for the first
// that is not an about: document.
void TrustFirstCommit(WebKitWebPage* page, WebKitFrame* frame) {
  const gchar* uri = webkit_frame_get_uri(frame);
  if (!webkit_frame_is_main_frame(frame) || !uri || !*uri || g_str_has_prefix(uri, "about:")) return;
  if (!firstCommitPages.count(webkit_web_page_get_id(page))) return;
  if (g_str_has_prefix(FrameDocumentSays(frame, "document.URL", "about:").c_str(), "about:")) return;
  firstCommitPages.erase(webkit_web_page_get_id(page));
  const std::string origin = FrameSecurityOrigin(frame);
  if (origin == "null") return;
  try {
    RenderTrustChanged(signingOrigins, {origin});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane-render: first commit: %s\n", e.what());
  }
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (world != webkit_script_world_get_default()) return;
  g_object_set_data(G_OBJECT(frame), "corvane-document", GUINT_TO_POINTER(DocumentNumber(frame) + 1));
  if (!firstCommitPages.empty()) TrustFirstCommit(page, frame);
  auto ref = std::make_shared<FrameRef>(frame, webkit_web_page_get_id(page));
  const guint64 frameId = webkit_frame_get_id(frame);
  // The frame's previous document left without its load event.
  auto open = OpenLoads().find(frameId);
  if (open != OpenLoads().end()) EndLoad(std::shared_ptr<TDocumentLoad>(open->second), false);
  if (!g_object_get_data(G_OBJECT(frame), "corvane-watched")) {
    g_object_set_data(G_OBJECT(frame), "corvane-watched", GINT_TO_POINTER(1));
    g_object_weak_ref(G_OBJECT(frame), OnFrameDestroyed, reinterpret_cast<gpointer>(static_cast<uintptr_t>(frameId)));
  }
  // A new document in this frame: its load starts now, on the same
  // ordered channel as the page messages its scripts will send.
  const gchar* uri = webkit_frame_get_uri(frame);
  auto load = std::make_shared<TDocumentLoad>();
  load->frame = ref;
  load->frameId = frameId;
  load->isMain = webkit_frame_is_main_frame(frame) != FALSE;
  load->uri = uri ? uri : "";
  OpenLoads()[frameId] = load;
  SendLoadEvent("corvane:load-start", page, frameId, load->isMain, load->uri);

  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  for (const TJsClass& cls : scriptObjects) {
    if (!cls.JsClass) continue;
    JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
    for (const TJsMethod& m : cls.JsClass->methods) {
      // Variadic: the fixed-arity conversion would turn null into a null
      // pointer and "abc" into 0 without a word.
      JSCValue* fn = jsc_value_new_function_variadic(
          ctx, m.name.c_str(), G_CALLBACK(CallMethod), new MethodBinding{ref, &m},
          [](gpointer p) { delete static_cast<MethodBinding*>(p); }, JSC_TYPE_VALUE);
      jsc_value_object_set_property(obj, m.name.c_str(), fn);
      g_object_unref(fn);
    }
    jsc_context_set_value(ctx, cls.JSName.c_str(), obj);
    g_object_unref(obj);
  }

  JSCValue* window = jsc_context_get_global_object(ctx);
  AddWindowListener(ctx, window, "load", load);
  AddWindowListener(ctx, window, "pagehide", load);
  g_object_unref(window);
  g_object_unref(ctx);
}

// Whether the request loads a frame's document: the fetch destination
// where the engine sends it, else the document Accept header.
bool IsDocumentRequest(SoupMessageHeaders* headers) {
  const char* dest = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  if (dest) return g_strcmp0(dest, "document") == 0 || g_strcmp0(dest, "iframe") == 0 || g_strcmp0(dest, "frame") == 0;
  const char* accept = soup_message_headers_get_one(headers, "Accept");
  return accept && g_str_has_prefix(accept, "text/html,");
}

bool HeaderTextOk(const std::string& s) { return s.find_first_of("\r\n", 0) == std::string::npos && s.find('\0') == std::string::npos; }

// What the host appended to each recent request of this process. WebKit
// builds a redirected request from the one before it, header fields
// included, so the next hop arrives carrying the host's values for the
// earlier address as if the page had set them. They are taken off again
// before the hop gets its own, leaving what the page set. Bounded: a hop
// follows its request while that is still in flight.
constexpr size_t kRememberedRequests = 512;
std::deque<THeaderList>& AppendedToRecentRequests() {
  static auto* appended = new std::deque<THeaderList>;
  return *appended;
}

// The names of what the host appended to requests no longer remembered. A
// hop whose earlier request was forgotten (many requests left while it was
// in flight) may still carry the host's values for that earlier address,
// and they can no longer be told from the page's own.
std::set<std::string>& NamesOfForgottenRequests() {
  static auto* names = new std::set<std::string>;
  return *names;
}

void Remember(THeaderList appended) {
  auto& recent = AppendedToRecentRequests();
  recent.push_back(std::move(appended));
  if (recent.size() <= kRememberedRequests) return;
  for (const auto& field : recent.front()) NamesOfForgottenRequests().insert(field.first);
  recent.pop_front();
}

// One field with a value taken off its end: `remove` when the value was
// the whole field, else what stays before it.
struct TTakenOff {
  bool matches = false;
  bool remove = false;
  std::string rest;
};

TTakenOff TakeOffEnd(const char* field, const std::string& value) {
  TTakenOff t;
  if (!field) return t;
  const std::string f = field;
  const std::string tail = ", " + value;
  if (f == value) {
    t.matches = t.remove = true;
  } else if (f.size() >= tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0) {
    t.matches = true;
    t.rest = f.substr(0, f.size() - tail.size());
  }
  return t;
}

// Takes off what the host appended to the request this one was redirected
// from: the latest remembered request whose every value ends its field.
// When none matches and requests have been forgotten, the earlier one may be
// among them: every field of a name the host appends goes, the page's value
// with it, since a value meant for one address must not reach another.
void TakeOffEarlierHop(SoupMessageHeaders* headers) {
  auto& appended = AppendedToRecentRequests();
  for (auto it = appended.rbegin(); it != appended.rend(); ++it) {
    std::vector<TTakenOff> taken;
    for (const auto& [name, value] : *it) {
      taken.push_back(TakeOffEnd(soup_message_headers_get_list(headers, name.c_str()), value));
      if (!taken.back().matches) break;
    }
    if (taken.size() != it->size() || !taken.back().matches) continue;
    for (size_t i = 0; i < taken.size(); ++i) {
      const char* name = (*it)[i].first.c_str();
      if (taken[i].remove)
        soup_message_headers_remove(headers, name);
      else
        soup_message_headers_replace(headers, name, taken[i].rest.c_str());
    }
    appended.erase(std::next(it).base());
    return;
  }
  for (const std::string& name : NamesOfForgottenRequests()) soup_message_headers_remove(headers, name.c_str());
}

gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirectedResponse, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (!headers) return FALSE;  // not an HTTP request
  if (redirectedResponse) TakeOffEarlierHop(headers);
  const gchar* uri = webkit_uri_request_get_uri(request);
  THeaderList add;
  try {
    RenderRequestHeaders(uri ? uri : "", IsDocumentRequest(headers), add);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane-render: request headers: %s\n", e.what());
    return FALSE;
  }
  THeaderList appended;
  for (const auto& [name, value] : add) {
    if (name.empty() || !HeaderTextOk(name) || !HeaderTextOk(value)) continue;
    appended.emplace_back(name, value);
    // WebKit keeps one entry per header name, so a second entry would
    // replace the page's own value. The page's value and ours as one
    // combined field is what HTTP defines as the two entries.
    if (const char* existing = soup_message_headers_get_list(headers, name.c_str())) {
      const std::string combined = std::string(existing) + ", " + value;
      soup_message_headers_replace(headers, name.c_str(), combined.c_str());
    } else {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
  }
  if (!appended.empty()) Remember(std::move(appended));
  return FALSE;  // the request always proceeds
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
  // A page made for a window that a frame opened starts with a document of
  // that frame's security origin (opaque for a sandboxed frame, or without
  // an opener): the truth about who asked, which the browser process waits
  // for before it lets a window opened without a click load or show. Any
  // other page says "null" and is not asked about. (The main frame's getter
  // is marked deprecated without a successor; nothing else reaches a page's
  // frame before its first document.)
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  SendToView(page, "corvane:opened-by", g_variant_new_string(FrameSecurityOrigin(frame).c_str()));
}

std::vector<std::string> Strings(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter it;
  const gchar* s = nullptr;
  g_variant_iter_init(&it, array);
  while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
  return out;
}

// "(asas)": the signing origins, then the further trusted ones.
bool ReadTrust(GVariant* v, std::vector<std::string>& signing, std::vector<std::string>& trusted) {
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE("(asas)"))) return false;
  GVariant* a = g_variant_get_child_value(v, 0);
  GVariant* b = g_variant_get_child_value(v, 1);
  signing = Strings(a);
  trusted = Strings(b);
  g_variant_unref(a);
  g_variant_unref(b);
  return true;
}

gboolean OnExtensionMessage(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  GVariant* params = webkit_user_message_get_parameters(message);
  const gchar* name = webkit_user_message_get_name(message);
  try {
    std::vector<std::string> signing, trusted;
    if (g_strcmp0(name, "corvane:token") == 0 && params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
      RenderSigningTokenChanged(g_variant_get_string(params, nullptr));
    } else if (g_strcmp0(name, "corvane:trust") == 0 && ReadTrust(params, signing, trusted)) {
      signingOrigins = signing;
      RenderTrustChanged(signing, trusted);
    } else if (g_strcmp0(name, "corvane:first-commit") == 0 && params &&
               g_variant_is_of_type(params, G_VARIANT_TYPE_UINT64)) {
      firstCommitPages.insert(g_variant_get_uint64(params));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane-render: %s: %s\n", name ? name : "", e.what());
  }
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                                const GVariant* data) {
  extension = ext;
  TRenderStartInfo info;
  auto* d = const_cast<GVariant*>(data);
  if (d && g_variant_is_of_type(d, G_VARIANT_TYPE("(ss(asas)at)"))) {
    const gchar* folder = nullptr;
    const gchar* token = nullptr;
    GVariant* trust = nullptr;
    GVariantIter* pages = nullptr;
    g_variant_get(d, "(&s&s@(asas)at)", &folder, &token, &trust, &pages);
    info.programFolder = folder;
    info.signingToken = token;
    ReadTrust(trust, info.signingOrigins, info.trustedOrigins);
    signingOrigins = info.signingOrigins;
    guint64 id = 0;
    while (g_variant_iter_next(pages, "t", &id)) firstCommitPages.insert(id);
    g_variant_iter_free(pages);
    g_variant_unref(trust);
  }
  // Without a program folder the render role cannot start; frame load
  // events still flow, so the browser's loading overlay keeps working.
  if (info.programFolder.empty()) {
    std::fprintf(stderr, "corvane-render: no program folder given; the render role does not start\n");
  } else {
    SetProgramFolder(info.programFolder);
    info.programFolder = ProgramFolder();
    std::string failure;
    try {
      scriptObjects = RenderProcessStart(info);
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "unknown error";
    } catch (...) {
      failure = "unknown error";
    }
    if (!failure.empty()) {
      // As in the browser role, a failed unit start ends the process: pages
      // must not run without the system's objects. WebKit shows its own
      // state for the ended process and tells the browser process.
      std::fprintf(stderr, "corvane-render: render start failed: %s\n", failure.c_str());
      RenderProcessStartFailed(failure);
      std::fflush(nullptr);
      _exit(1);
    }
    // At the process's orderly end the module objects are freed (their
    // libraries stay loaded); script calls are refused from then on.
    std::atexit([] {
      scriptCallsOpen = false;
      RenderProcessEnd();
    });
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                   nullptr);
  g_signal_connect(ext, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(ext, "user-message-received", G_CALLBACK(OnExtensionMessage), nullptr);
}
