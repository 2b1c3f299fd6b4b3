// The text rules of a page's download request: how the file-name text
// splits into names, which address each name is fetched from, the local
// file name it is saved under, the save dialog's filter, the form decoding
// of addresses and the confinement of a print folder named by a page.
// Pure functions of their arguments (IsProgramOwnPath also reads the file
// system): any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The names of a file-name text split at every ";": empty names between
// two separators count, an empty part after a final ";" does not, and an
// empty text gives no names.
std::vector<std::string> SplitDownloadNames(const std::string& text);

// The file-name part of a Windows-style name: the text after its last "\"
// or ":" ("/" is no separator here).
std::string DownFileNamePart(const std::string& name);
// The folder part: the text up to and including its last "\" or ":".
std::string DownFolderPart(const std::string& name);

// The address one name of a request is fetched from. `url` as it stands
// when its file-name part is not empty, else `url` followed by the name;
// but a name without ":" (a file name, with or without folders) given with
// a base address (a scheme, "://" and a host, nothing after it but an
// optional "/") is joined to it with one "/", its "\" read as "/".
std::string DownloadRequestAddress(const std::string& url, const std::string& name);

// The address of one file of a several-file request, so that every file
// gets its own body: a name that is an address of its own (it holds ":")
// is fetched as it is; any other name is joined to `url` with one "/"
// (`url` empty: the name alone).
std::string DownloadMultiAddress(const std::string& url, const std::string& name);

// The local name a download is saved under: every "http://" removed
// (letter case ignored), every "/" turned into "\", then its file-name part.
std::string DownloadLocalName(const std::string& name);

// The name a file of a several-file request is saved under: its local name
// without leading dots, so that no page makes a hidden file.
std::string MultiDownloadLocalName(const std::string& name);

// The n-th name (n >= 1) beside a file name that is taken: "(n)" before
// its extension, the text from its last dot ("report (2).pdf", "notes
// (1)"). `shorterBy` drops that many characters (UTF-8) from the end of
// the part before the extension, for a name that would grow too long;
// "" when that part would be left empty.
std::string NumberedFileName(const std::string& name, int n, size_t shorterBy = 0);

// The save dialog's filter for a local name: its extension without the dot
// in upper case, "文件|*.", then the extension as it is ("PDF文件|*.pdf").
std::string DownloadSaveFilter(const std::string& localName);

// Form decoding: every "%" with two hexadecimal digits becomes that byte,
// every "+" a space; anything else stays as it is.
std::string FormDecode(const std::string& text);

// A print folder named by a page, checked against the program folder: the
// folder relative to it with "/" separators (every "\" of `dir` is one) when
// it is a non-empty subfolder that lies outside "System", "lib" and the web
// extension's folder and has no "." or ".." step, no absolute form and no
// reserved device name; nothing otherwise.
std::optional<std::string> ConfinePrintFolder(const std::string& dir);
// Whether a local name may be written into a print folder: not empty, not
// "." or "..", no reserved device name, not ending ".so" or ".bpl".
bool PrintFileNameAllowed(const std::string& localName);

// The program's own folders and files, absolute: a print download never
// writes into one of the folders nor replaces one of the files.
struct TProgramOwnPaths {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};
// Whether `path` (absolute) is one of `own`'s files, one of its folders or
// inside one; compared as the file system resolves them (links followed,
// "." and ".." steps gone), so a linked folder or a second spelling of a
// name is no way around.
bool IsProgramOwnPath(const std::string& path, const TProgramOwnPaths& own);
