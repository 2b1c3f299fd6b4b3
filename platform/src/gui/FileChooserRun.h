// One run of a modal GTK file chooser, shared by the open, save and folder
// dialogs: the dialog itself, its nested loop (known to the application as
// one of its modal loops), the answer and the teardown when the owner
// window goes first. Each dialog adds its own options to Chooser() before
// Run. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/OpenDialog.h"

namespace gui {

class TFileChooserRun {
 public:
  // Makes the dialog, modal, transient for `owner` (may be null) and
  // destroyed with it, local files only, "accept" the default button.
  TFileChooserRun(const char* title, GtkWindow* owner, GtkFileChooserAction action, const char* acceptLabel);
  ~TFileChooserRun();
  TFileChooserRun(const TFileChooserRun&) = delete;
  TFileChooserRun& operator=(const TFileChooserRun&) = delete;

  GtkWidget* Dialog() const { return dialog_; }
  GtkFileChooser* Chooser() const { return GTK_FILE_CHOOSER(dialog_); }
  // Lists the pairs, matched without regard to letter case, the first one
  // selected.
  void AddFilters(const std::vector<TFileFilterPair>& filters);

  // Shows the dialog and runs its nested loop until it is answered, ended
  // with the application, or destroyed with its owner; then destroys it.
  // `shown` is called each time the dialog is mapped while unanswered.
  // True when confirmed with at least one path (Chosen()).
  bool Run(std::function<void()> shown);
  // Answers as the user would; an answer already given stands.
  void Choose(std::vector<std::string> paths);
  void Cancel() { Finish(); }
  const std::vector<std::string>& Chosen() const { return chosen_; }

 private:
  void Finish();
  static void Response(GtkDialog*, gint response, TFileChooserRun* self);
  static void Destroyed(GtkWidget*, TFileChooserRun* self);
  static gboolean Mapped(GtkWidget*, GdkEvent*, TFileChooserRun* self);

  GtkWidget* dialog_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::function<void()> shown_;
  bool done_ = false;
  bool confirmed_ = false;
  std::vector<std::string> chosen_;
};

}  // namespace gui
