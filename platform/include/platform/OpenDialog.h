// A window's open-file dialog: one object per window, reused for every file
// the window asks for, keeping its filter and multiple-selection option
// between runs. The filter is written the Windows way, "description|
// pattern;pattern|description|pattern|", and matched without regard to
// letter case, as the Windows dialog does. Main thread only.
//
// Execute runs a nested main loop: posted window messages, timers and other
// windows' events keep being handled while the dialog is up, so a caller
// re-checks what it holds after Execute returns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TWindow;

// One pair of a filter text: the name the dialog lists and its patterns.
struct TFileFilterPair {
  std::string name;
  std::vector<std::string> patterns;
  bool operator==(const TFileFilterPair&) const = default;
};

// The pairs a dialog can read from `filter`: its "|"-separated fields taken
// two by two; patterns split at ";" and trimmed. A name without a pattern
// field, or with no pattern in it, is skipped.
std::vector<TFileFilterPair> ParseFileFilter(const std::string& filter);

// Whether `fileName` matches the pattern ("*" any run, "?" one character),
// letter case ignored; "*.*" matches every name, dot or not, as on Windows.
bool MatchFilePattern(const std::string& pattern, const std::string& fileName);

class TOpenDialog {
 public:
  // `owner`: the window the dialog is kept above (may be null). The owner
  // outlives the dialog (a window owns its dialog).
  explicit TOpenDialog(TWindow* owner = nullptr);
  // Ends a running dialog as cancelled.
  ~TOpenDialog();
  TOpenDialog(const TOpenDialog&) = delete;
  TOpenDialog& operator=(const TOpenDialog&) = delete;

  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter) { filter_ = filter; }
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool on) { multiSelect_ = on; }

  // Shows the dialog modally, transient for the owner, the filter's first
  // pair selected. True when the user confirmed; Files() then holds the
  // chosen files' full paths. False when cancelled, closed, or when the
  // dialog or its owner went away meanwhile (Files() is then empty). A
  // dialog that is already running answers false at once.
  bool Execute();
  const std::vector<std::string>& Files() const { return files_; }

 private:
  struct TRun;
  TWindow* owner_;
  std::string filter_;
  bool multiSelect_ = false;
  std::vector<std::string> files_;
  std::shared_ptr<TRun> run_;  // while Execute runs
};

// For tests only (no page or user reaches it): called on the main thread
// each time an open dialog has been mapped. It shows what the dialog was
// built with and its toolkit widget (for real key events); Choose and
// Cancel answer it as the user would.
class TOpenDialogShown {
 public:
  virtual ~TOpenDialogShown() = default;
  void* window = nullptr;  // GtkFileChooserDialog
  void* owner = nullptr;   // the GtkWindow it is transient for, or null
  std::vector<TFileFilterPair> filters;
  bool multiSelect = false;
  // Confirms with these full paths.
  virtual void Choose(const std::vector<std::string>& files) = 0;
  virtual void Cancel() = 0;
};
void SetOpenDialogShownHook(std::function<void(TOpenDialogShown&)> hook);
