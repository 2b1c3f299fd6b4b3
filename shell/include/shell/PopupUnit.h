// A page window's popup and file-chooser events: popups to configured
// address prefixes go to the page's own OnUrlPopup instead of a new window,
// and file choosers asking in the system's "qvex" filter codes get the
// window's own open-file dialog; popups without a user gesture are let
// through for trusted documents only. The page window calls these from its
// browser's OnPopupWithoutGesture, OnBeforePopup and OnFileDialog. Main thread (the engine's UI
// thread) only.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TFileDialogRequest;
class TOpenDialog;

// The address prefix that keys Config.ini [UrlPopup]: the address trimmed
// of blanks and control characters, up to and including the first "/"
// after its first seven characters ("http://host:8080/", "https://"); the
// first seven characters when there is no such "/".
std::string UrlHostPrefix(const std::string& url);

// `text` as a double-quoted script string literal that reads back as
// `text` (quotes, backslashes, line breaks and other control characters
// escaped; broken UTF-8 replaced).
std::string JsStringLiteral(const std::string& text);

// Runs script text in the window's own page: code, script address, first line.
using TPageScriptRunner = std::function<void(const std::string& code, const std::string& scriptUrl, int startLine)>;

// A popup asked for without a user gesture: let through when the frame
// that asked speaks for an origin the page-message gate trusts (its
// security origin, `requesterOrigin`), so the deployment's own pages open
// windows from their timers as before; refused for any other (a frame of
// another origin, and every opaque one: sandboxed, data: and local
// documents, windows opened without their opener), each origin logged once,
// every opaque one as "null". True refuses.
bool RefusePopupWithoutGesture(const std::string& requesterOrigin, const std::string& targetUrl);

// The popup event: true cancels the popup. When [UrlPopup] holds "1" for
// the target's prefix, the page is told instead: OnUrlPopup(<target as a
// string literal>) runs through `runScript` with an empty script address
// and first line 0. Otherwise nothing happens and the engine opens it.
bool PopupToPage(const std::string& targetUrl, const TPageScriptRunner& runScript);

// The dialog filter for a chooser's accept types: each entry translated
// (its "qvex/" removed, the first of each filter code in any letter case
// replaced by its words, "|" to "|*.", "+" to ";*.") and followed by "|".
// "" when the list is empty or its first entry does not begin with "qvex"
// (exact case): the engine's own dialog then.
std::string QvexDialogFilter(const std::vector<std::string>& acceptFilters);

// The chooser's mode applied to the dialog's multiple selection: mode 0
// (one file) and 2 (a folder) off, 1 (several files) on, any other left
// as the previous run set it.
void ApplyChooserMode(TOpenDialog& dialog, int mode);

// The file-chooser event: true when the window handled the chooser (a
// "qvex" filter), false for the engine's own dialog. Handling sets the
// dialog's filter and mode and runs it modally; on confirm the chosen
// full paths go to the request's Cont with filter index 0, on cancel the
// request is cancelled and the page receives no file.
bool FileDialogToWindow(TOpenDialog& dialog, TFileDialogRequest& request);
