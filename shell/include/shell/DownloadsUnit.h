// A page's download request, as the main window receives it (window
// message 1624 with a TDownFileMessageRecord): one file for printing goes
// into a folder of the program folder and then to the print client; any
// other single file goes where the save dialog says, through the persistent
// single-file worker; several files go into a folder the user picks,
// through a worker of their own. Main thread only.
//
// Wiring in the main window (members in this order, so they go in reverse):
//   TFormDownloadHost downHost_{*this, [this](const std::string& n,
//       const TValueList& v) { ExecuteJavaScript(n, v); }};   // dlgSave
//   std::unique_ptr<TDownOneFileThread> downWorker_;
//   FormCreate:  downWorker_ = std::make_unique<TDownOneFileThread>(downHost_);
//   WndProc 1624: WMDownFile(reinterpret_cast<TDownFileMessageRecord*>(
//                   msg.WParam), downHost_, *downWorker_);
//   WndProc 1025: the finished TDownFileTask* in WParam; delete it.
//   shut-down, before the window and the host go: downWorker_->Stop();
//                   StopDownloadWorkers();
#pragma once

#include "deskbase/PublicTypes.h"
#include "shell/DownThreads.h"

// Takes over the record and frees it on every path. The dialogs run nested
// loops; nothing here is held across them but the records, the host and the
// worker. A request that arrives while an earlier one has its dialog up
// waits and gets its own dialog after it: every request in the order asked.
// A print download is fetched on the print worker, so the windows keep
// working; the print client is called on the main loop once the file lies
// in place, in the order of the requests.
void WMDownFile(TDownFileMessageRecord* record, TDownloadHost& host, TDownOneFileThread& oneFileWorker);

// Main thread. A download that the engine started by itself and refused
// (EngineOnDownloadRefused): logged once per origin of the document that
// asked for it, as its request's referrer names it; a request without a
// referrer counts with the opaque origins, as one.
void LogRefusedEngineDownload(const std::string& referrer, const std::string& address);

// Main thread, at shut-down: drops the requests still waiting for a dialog,
// ends the print worker and every several-file worker (running downloads
// cancelled, the rest dropped) and waits for them.
void StopDownloadWorkers();
