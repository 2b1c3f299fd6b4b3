// The browser engine's configuration, the same in every process: settings,
// switches and folders from Config.ini, recorded into the engine
// application object, and the page-message sender hook.
#pragma once

#include <string>

// Creates GlobalCEFApp and configures it; sets _OnPostCefMessage to
// PostCefMessage. Once per process, before the engine starts.
void CreateCEFApplication();

// The folder (with its trailing "/") of the engine library `fileName` when
// that library is already loaded in this process, otherwise "". Nothing is
// loaded to find out.
std::string GetLibCefDir(const std::string& fileName);

// The engine's cache and data folder: Config.ini [CEF] CefCache ("\" is a
// folder separator), by default the program folder's "Cache".
std::string EngineCacheFolder();
