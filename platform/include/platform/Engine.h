// The engine in the browser process: one web context for every browser,
// set up from GlobalCEFApp (EngineApp.h). Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The folder of the program folder that holds the web extension, alone
// (the engine loads every library in it).
inline constexpr const char* kWebExtensionFolder = "webext";

// Starts the engine after TApplication::Initialize: the settings and
// switches recorded in GlobalCEFApp are applied where WebKit has an
// equivalent, web processes load the extension from the program folder's
// extension folder and receive the program folder and the signing token.
// False when the engine cannot start (no application object yet).
bool EngineStart();
bool EngineInitialized();
// Closes every popup window the engine opened; browsers stop working.
void EngineShutdown();

// The request-signing token of every web process, present and future;
// empty: no signing. Never logged.
void EngineSetSigningToken(const std::string& token);

// The origins ("scheme://host[:port]") the render side of every web
// process, present and future, trusts: `signing` ones get the signing
// headers and may call the script objects' in-process functions; `trusted`
// ones may call those too, unsigned. Each call gives both lists whole.
void EngineSetRenderTrust(const std::vector<std::string>& signing, const std::vector<std::string>& trusted);

// Every download the engine would start by itself (an attachment loaded
// into a frame, an <a download> clicked, any navigation that turns into
// one), in any view, is cancelled before anything is written; the client's
// own downloads are its workers'. `refused` is told of each one: the
// address of the document that asked for the load as its request's
// referrer names it ("" when that document sent none), and the download's
// address.
void EngineOnDownloadRefused(std::function<void(const std::string& referrer, const std::string& address)> refused);
