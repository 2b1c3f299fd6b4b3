/*
 * Shows a modal GTK save chooser for `fileName_` and `filter_`, parented to the owner's native
 * window when there is one, and on confirmation stores the chosen path back into `fileName_`. Each
 * `Execute` builds a shared `TRun` holding the chooser, and the process-wide shown hook gets it as
 * a `TSaveDialogShown` so it can choose or cancel. If the `TSaveDialog` is destroyed while the
 * nested run is open, its destructor marks the run detached and cancels it, and `Execute` then
 * returns without touching members.
 */
#include "platform/SaveDialog.h"

#include <gtk/gtk.h>

#include "FileChooserRun.h"
#include "GuiInternal.h"
#include "platform/App.h"
#include "platform/Window.h"

namespace {

std::function<void(TSaveDialogShown&)>& ShownHook() {
  static std::function<void(TSaveDialogShown&)> hook;
  return hook;
}

}  // namespace

void SetSaveDialogShownHook(std::function<void(TSaveDialogShown&)> hook) { ShownHook() = std::move(hook); }

// One run of the dialog; it outlives the TSaveDialog when that is freed
// inside the nested loop.
struct TSaveDialog::TRun : TSaveDialogShown {
  explicit TRun(GtkWindow* parent) : chooser("另存为", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "保存(_S)") {}
  gui::TFileChooserRun chooser;
  bool detached = false;  // the TSaveDialog is gone

  void Choose(const std::string& path) override { chooser.Choose({path}); }
  void Cancel() override { chooser.Cancel(); }
};

TSaveDialog::TSaveDialog(TWindow* owner) : owner_(owner) {}

TSaveDialog::~TSaveDialog() {
  if (!run_) return;
  run_->detached = true;
  run_->Cancel();
}

bool TSaveDialog::Execute() {
  AssertMainThread(__func__);
  // A second call while a run is open returns false at once rather than nesting a second chooser.
  if (run_) return false;
  GtkWindow* parent = owner_ ? GTK_WINDOW(owner_->NativeWindow()) : nullptr;
  auto run = std::make_shared<TRun>(parent);
  run_ = run;
  run->window = run->chooser.Dialog();
  run->owner = parent;
  run->filters = ParseFileFilter(filter_);
  GtkFileChooser* chooser = run->chooser.Chooser();
  // A full path names the folder to start in as well.
  std::string name = fileName_;
  // For example "/tmp/a.txt" starts in "/tmp" with name "a.txt", and "/a.txt" starts in "/"
  // because the prefix before the slash would be empty.
  if (size_t slash = name.rfind('/'); slash != std::string::npos) {
    gtk_file_chooser_set_current_folder(chooser, slash == 0 ? "/" : name.substr(0, slash).c_str());
    name = name.substr(slash + 1);
  }
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  run->fileName = name;
  run->chooser.AddFilters(run->filters);

  bool confirmed = run->chooser.Run([&run] {
    if (ShownHook()) ShownHook()(*run);
  });
  // `run` is a local shared pointer, so it is still valid here even when the destructor has
  // already freed `this`.
  if (run->detached) return false;  // `this` is gone
  run_.reset();
  if (!confirmed) return false;
  fileName_ = run->chooser.Chosen().front();
  return true;
}
