// Opening a document or an address with the desktop's default application
// for it (what "open" in a file manager does). Main thread.
#pragma once

#include <string>

// `target` is an address with a scheme ("https://...", "mailto:...") or a
// file path (a relative one is taken from the current folder). True only
// when an application for it was found and started; otherwise false with
// the reason in *error.
bool OpenWithDefaultApplication(const std::string& target, std::string* error = nullptr);
