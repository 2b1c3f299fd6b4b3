#include "platform/Engine.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "GuiInternal.h"
#include "platform/App.h"
#include "platform/EngineApp.h"
#include "platform/HandlerGuard.h"
#include "tessel/ProgramFolder.h"

namespace {

WebKitWebContext* context = nullptr;
WebKitSettings* settings = nullptr;
bool running = false;
std::string signingToken;
std::vector<std::string> signingOrigins, trustedOrigins;
std::vector<guint64> firstCommitPages;

// The engine's and GLib's messages of the browser process go to the log
// file the configuration names (GLib allows one writer per process).
std::mutex logLock;
FILE* logFile = nullptr;

GLogWriterOutput WriteLogLine(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  std::lock_guard<std::mutex> g(logLock);
  if (!logFile) return g_log_writer_default(level, fields, n, nullptr);
  const char* domain = "";
  const char* message = "";
  for (gsize i = 0; i < n; ++i) {
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0)
      domain = static_cast<const char*>(fields[i].value);
    else if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
      message = static_cast<const char*>(fields[i].value);
  }
  const char* kind = (level & G_LOG_LEVEL_ERROR)      ? "ERROR"
                     : (level & G_LOG_LEVEL_CRITICAL) ? "CRITICAL"
                     : (level & G_LOG_LEVEL_WARNING)  ? "WARNING"
                     : (level & G_LOG_LEVEL_MESSAGE)  ? "MESSAGE"
                     : (level & G_LOG_LEVEL_INFO)     ? "INFO"
                                                      : "DEBUG";
  // Debug and info lines only when G_MESSAGES_DEBUG asks for them.
  if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(logFile, "[%s %d %s] %s: %s\n", stamp, static_cast<int>(getpid()), kind, domain, message);
  std::fflush(logFile);
  return G_LOG_WRITER_HANDLED;
}

void OpenLogFile(const std::string& path) {
  static bool writerInstalled = false;
  std::lock_guard<std::mutex> g(logLock);
  if (logFile) std::fclose(logFile);
  logFile = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
  if (!writerInstalled) {
    g_log_set_writer_func(WriteLogLine, nullptr, nullptr);
    writerInstalled = true;
  }
}

GVariant* StringArray(const std::vector<std::string>& list) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& s : list) g_variant_builder_add(&b, "s", s.c_str());
  return g_variant_builder_end(&b);
}

GVariant* TrustData() {
  return g_variant_new("(@as@as)", StringArray(signingOrigins), StringArray(trustedOrigins));
}

GVariant* InitializationData() {
  GVariantBuilder pages;
  g_variant_builder_init(&pages, G_VARIANT_TYPE("at"));
  for (guint64 id : firstCommitPages) g_variant_builder_add(&pages, "t", id);
  return g_variant_new("(ss@(asas)at)", ProgramFolder().c_str(), signingToken.c_str(), TrustData(), &pages);
}

void OnInitializeExtensions(WebKitWebContext* ctx, gpointer) {
  std::string dir = ProgramFolder() + kWebExtensionFolder;
  webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
  // Asked for each web process as it starts, so a late one gets the token
  // and the trusted origins of the moment.
  webkit_web_context_set_web_extensions_initialization_user_data(ctx, InitializationData());
}

std::string Setting(const char* name) { return GlobalCEFApp ? GlobalCEFApp->Setting(name) : ""; }

// The client's downloads are its own workers'; the engine starts none by
// itself. Left to it, the engine saves an attachment that any frame loads,
// or an <a download> that any script clicks, into the user's download
// folder under a name the server chooses, and a failed one deletes a file
// of that name that was there before. Each is cancelled as it starts,
// before the engine asks where to write: nothing reaches the disk.
std::function<void(const std::string&, const std::string&)> downloadRefused;

gboolean RefuseDestination(WebKitDownload* download, const gchar*, gpointer) {
  // Reached only if the cancel below came too late: no destination is set.
  webkit_download_cancel(download);
  return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(RefuseDestination), nullptr);
  webkit_download_cancel(download);
  // The engine names no frame for a download: the referrer of its request
  // is the address of the document that asked for the load, as far as that
  // document's referrer policy lets it be sent.
  WebKitURIRequest* request = webkit_download_get_request(download);
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (downloadRefused)
    RunGuarded([&] { downloadRefused(referrer ? referrer : "", address ? address : ""); },
               [] { return std::string("拒绝浏览器下载"); });
}

// A service worker sees every header of the requests of the documents it
// controls, the signing fields the extension appends in the web process
// included, and a frame of any origin may register one for itself. Nothing
// in the client needs them, so no page gets them (every view shares these
// settings, or takes them over from its opener's).
void TurnOffServiceWorkers(WebKitSettings* s) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
    WebKitFeature* f = webkit_feature_list_get(all, i);
    if (g_strcmp0(webkit_feature_get_identifier(f), "ServiceWorkers") != 0) continue;
    webkit_settings_set_feature_enabled(s, f, FALSE);
    found = true;
  }
  webkit_feature_list_unref(all);
  if (!found) g_warning("the engine lists no ServiceWorkers feature: service workers may see the signing fields");
}

void Apply() {
  // Preferred languages: the accept-language list, else the locale.
  std::string lang = Setting("AcceptLanguageList");
  if (lang.empty()) lang = Setting("Locale");
  if (!lang.empty()) {
    const gchar* langs[] = {lang.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context, langs);
  }
  OpenLogFile(Setting("LogFile"));
  if (GlobalCEFApp && GlobalCEFApp->HasSwitch("--enable-media-stream"))
    webkit_settings_set_enable_media_stream(settings, TRUE);
  if (Setting("EnableGPU") == "False")
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Deliberately not applied: DisableWebSecurity (a frame of any origin
  // could call its parent's script object) and IgnoreCertificateErrors
  // (certificates are verified). Switches without a WebKit equivalent are
  // only recorded.
}

}  // namespace

namespace gui {
WebKitWebContext* EngineContext() { return running ? context : nullptr; }
void EngineTrustFirstCommit(guint64 pageId) {
  firstCommitPages.push_back(pageId);
  if (context)
    webkit_web_context_send_message_to_all_extensions(
        context, webkit_user_message_new("corvane:first-commit", g_variant_new_uint64(pageId)));
}
void EngineFirstCommitDone(guint64 pageId) { std::erase(firstCommitPages, pageId); }
WebKitSettings* EngineSettings() { return settings; }
}  // namespace gui

bool EngineStart() {
  if (!TApplication::Initialized()) return false;
  AssertMainThread(__func__);
  if (running) return true;
  if (!context) {
    std::string cache = Setting("Cache");
    WebKitWebsiteDataManager* data =
        cache.empty() ? webkit_website_data_manager_new(nullptr)
                      : webkit_website_data_manager_new("base-data-directory", cache.c_str(),
                                                        "base-cache-directory", cache.c_str(), nullptr);
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(OnInitializeExtensions), nullptr);
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    // WebKit blocks window.open outside a user gesture (a timer, after a
    // fetch) before any signal; the popup event is where such popups are
    // decided, as for every other popup.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    TurnOffServiceWorkers(settings);
    Apply();
  }
  SetEngineShutdownOnFree(EngineShutdown);
  running = true;
  return true;
}

bool EngineInitialized() { return running; }

void EngineShutdown() {
  AssertMainThread(__func__);
  gui::ClosePopups();
  running = false;
}

void EngineSetSigningToken(const std::string& token) {
  AssertMainThread(__func__);
  if (token == signingToken) return;
  signingToken = token;
  if (context)
    webkit_web_context_send_message_to_all_extensions(
        context, webkit_user_message_new("corvane:token", g_variant_new_string(token.c_str())));
}

void EngineOnDownloadRefused(std::function<void(const std::string&, const std::string&)> refused) {
  AssertMainThread(__func__);
  downloadRefused = std::move(refused);
}

void EngineSetRenderTrust(const std::vector<std::string>& signing, const std::vector<std::string>& trusted) {
  AssertMainThread(__func__);
  if (signing == signingOrigins && trusted == trustedOrigins) return;
  signingOrigins = signing;
  trustedOrigins = trusted;
  if (context)
    webkit_web_context_send_message_to_all_extensions(context, webkit_user_message_new("corvane:trust", TrustData()));
}
