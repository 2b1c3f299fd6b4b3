// A window's save dialog: one object per window, reused for every file the
// window saves, keeping its filter and file name between runs. The filter
// is written the Windows way ("description|pattern|..."), as for the open
// dialog (OpenDialog.h). Main thread only.
//
// Execute runs a nested main loop: posted window messages, timers and other
// windows' events keep being handled while the dialog is up, so a caller
// re-checks what it holds after Execute returns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/OpenDialog.h"

class TWindow;

class TSaveDialog {
 public:
  // `owner`: the window the dialog is kept above (may be null); it
  // outlives the dialog (a window owns its dialog).
  explicit TSaveDialog(TWindow* owner = nullptr);
  // Ends a running dialog as cancelled.
  ~TSaveDialog();
  TSaveDialog(const TSaveDialog&) = delete;
  TSaveDialog& operator=(const TSaveDialog&) = delete;

  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter) { filter_ = filter; }
  // Before Execute: the name the dialog proposes; after a confirmed
  // Execute: the chosen full path.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }

  // Shows the dialog modally, transient for the owner, the filter's first
  // pair selected; an existing file may be chosen (the caller replaces it).
  // True when
  // the user confirmed (FileName() is then the full path); false when
  // cancelled, closed, or when the dialog or its owner went away meanwhile.
  // A dialog that is already running answers false at once.
  bool Execute();

 private:
  struct TRun;
  TWindow* owner_;
  std::string filter_;
  std::string fileName_;
  std::shared_ptr<TRun> run_;  // while Execute runs
};

// For tests only (no page or user reaches it): called on the main thread
// each time a save dialog has been mapped, with what it was built with and
// its toolkit widget (for real key events); Choose and Cancel answer it as
// the user would.
class TSaveDialogShown {
 public:
  virtual ~TSaveDialogShown() = default;
  void* window = nullptr;  // GtkFileChooserDialog
  void* owner = nullptr;   // the GtkWindow it is transient for, or null
  std::vector<TFileFilterPair> filters;
  std::string fileName;    // the name it proposes
  // Confirms with this full path.
  virtual void Choose(const std::string& path) = 0;
  virtual void Cancel() = 0;
};
void SetSaveDialogShownHook(std::function<void(TSaveDialogShown&)> hook);
