#include "platform/OpenDefault.h"

#include <gio/gio.h>

bool OpenWithDefaultApplication(const std::string& target, std::string* error) {
  if (target.empty()) {
    if (error) *error = "nothing to open";
    return false;
  }
  std::string uri;
  if (char* scheme = g_uri_parse_scheme(target.c_str())) {
    g_free(scheme);
    uri = target;
  } else {
    char* absolute = g_canonicalize_filename(target.c_str(), nullptr);
    char* fileUri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    if (!fileUri) {
      if (error) *error = "not a file name: " + target;
      return false;
    }
    uri = fileUri;
    g_free(fileUri);
  }
  GError* err = nullptr;
  // GIO starts the application detached (it is reaped by the system, not
  // by us) and fails when no application is registered for the type.
  bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  if (!ok && error) *error = err ? err->message : "no application could open " + target;
  if (err) g_error_free(err);
  return ok;
}
