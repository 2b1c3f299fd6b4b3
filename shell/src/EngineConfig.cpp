/*
 * Builds the one engine application object for this process and fills in its settings before the
 * engine starts. These settings cover switches, command-line flags, logging, locale, the engine's
 * library folders and the cache folder. The library folder is found by asking the dynamic loader
 * where an already-loaded engine library lives, unless the configuration names one. The cache
 * folder comes from the configuration or falls back to a folder under the program folder.
 * CreateCEFApplication also points _OnPostCefMessage at PostCefMessage, which is the path page
 * script messages take afterwards.
 */
#include "shell/EngineConfig.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/BaseConsts.h"
#include "deskbase/PublicTypes.h"
#include "platform/EngineApp.h"
#include "shell/PageScript.h"
#include "tessel/ProgramFolder.h"

// Returns the folder, with its trailing slash, of a library already loaded into this process, or
// an empty string. RTLD_NOLOAD makes dlopen only look up a loaded library and never load one, so a
// library that is not loaded yields empty. The extra reference is released by dlclose. Example:
// l_name "/opt/app/libcef.dll" gives "/opt/app/", and a name with no slash gives empty.
std::string GetLibCefDir(const std::string& fileName) {
  void* handle = dlopen(fileName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return std::string();
  std::string folder;
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
    folder = map->l_name;
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  }
  dlclose(handle);
  return folder;
}

// An empty setting falls back to ProgramFolder() + "Cache"; a set one is used with its backslashes
// turned into slashes, so "a\b" becomes "a/b".
std::string EngineCacheFolder() {
  // A path from the configuration: "\" separates folders.
  std::string cache = ConfigIni()->ReadString("CEF", "CefCache", "");
  std::replace(cache.begin(), cache.end(), '\\', '/');
  return cache.empty() ? ProgramFolder() + "Cache" : cache;
}

void CreateCEFApplication() {
  const std::string programFolder = ProgramFolder();
  TEngineApplication* app = new TEngineApplication();
  // Published through GlobalCEFApp at once; each Set below changes that same shared object.
  GlobalCEFApp = app;

  app->Set("EnableGPU", true);
  app->Set("NoSandbox", true);
  app->Set("MultiThreadedMessageLoop", true);
  app->Set("WindowlessRenderingEnabled", true);
  app->Set("EnableHighDPISupport", true);

  app->AddCustomCommandLine("--unsafely-treat-insecure-origin-as-secure");
  app->AddCustomCommandLine("--enable-media-stream");
  app->AddCustomCommandLine("--disable-pinch");

  // Web security stays on: with it off a frame of any origin could reach its
  // parent's JS_MAIN and so get past the page-message origin check.
  app->Set("DisableWebSecurity", false);

  app->AddCustomCommandLine("--user-data-dir");
  app->AddCustomCommandLine("--enable-system-flash");
  app->AddCustomCommandLine("ppapi-flash-path",
                            ConfigIni()->ReadString("Application", "ppapi-flash-path",
                                                   "plugins\\pepflashplayer32.dll"));
  app->AddCustomCommandLine("ppapi-flash-version", "32.0.0.114");
  app->AddCustomCommandLine("--disable-same-site-by-default-cookies");
  app->AddCustomCommandLine("--disable-cookies-without-same-site-must-be-secure");
  app->AddCustomCommandLine("--flag-switches-begin");
  app->AddCustomCommandLine("--flag-switches-end");

  app->Set("CheckCEFFiles", false);
  app->Set("LogFile", programFolder + "cef.log");
  app->Set("LogSeverity", "0");
  // Certificates are verified: a failed check fails the load.
  app->Set("IgnoreCertificateErrors", false);
  app->Set("AcceptLanguageList", "zh-cn");
  app->Set("Locale", "zh-cn");

  const std::string engineDir = GetLibCefDir("libcef.dll");
  // Both directory paths fall back to the located library folder when CEF3_Path is not set. The
  // locales folder is always derived from the located folder, so an empty lookup gives the
  // relative "locales".
  app->Set("FrameworkDirPath", ConfigIni()->ReadString("Application", "CEF3_Path", engineDir));
  app->Set("ResourcesDirPath", ConfigIni()->ReadString("Application", "CEF3_Path", engineDir));
  app->Set("LocalesDirPath", engineDir + "locales");

  const std::string cache = EngineCacheFolder();
  // Only the default folder is created here, owner-only (0700); a configured folder is used as
  // given. A failing mkdir, e.g. for a folder that already exists, is ignored.
  if (cache == programFolder + "Cache") mkdir(cache.c_str(), 0700);
  app->Set("Cache", cache);

  // From here on, messages posted by page script go through PostCefMessage.
  _OnPostCefMessage = PostCefMessage;
}
