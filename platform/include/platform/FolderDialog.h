// The folder picker: a modal dialog in which the user chooses one existing
// folder of the file system (no button for a new folder, nothing chosen
// beforehand). Main thread only; it runs a nested main loop, so a caller
// re-checks what it holds after it returns.
#pragma once

#include <functional>
#include <string>

class TWindow;

// Asks with `caption`, kept above `owner` (may be null). True with the
// chosen folder's full path; false when cancelled or closed.
bool SelectDirectory(const std::string& caption, TWindow* owner, std::string& folder);

// For tests only (no page or user reaches it): called on the main thread
// each time a folder picker has been mapped; Choose and Cancel answer it
// as the user would.
class TFolderDialogShown {
 public:
  virtual ~TFolderDialogShown() = default;
  void* window = nullptr;  // GtkFileChooserDialog
  void* owner = nullptr;   // the GtkWindow it is transient for, or null
  std::string caption;
  bool createFolders = false;  // whether it offers a new folder
  virtual void Choose(const std::string& folder) = 0;
  virtual void Cancel() = 0;
};
void SetFolderDialogShownHook(std::function<void(TFolderDialogShown&)> hook);
