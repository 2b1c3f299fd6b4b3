/*
 * Shows a modal folder chooser and hands back the picked folder. SelectDirectory wraps a
 * TFileChooserRun in a TRun, fills in the shown-dialog record and runs the chooser's nested loop.
 * Once the dialog shows, a hook set through SetFolderDialogShownHook may answer it with Choose or
 * Cancel.
 */
#include "platform/FolderDialog.h"

#include <gtk/gtk.h>

#include <memory>

#include "FileChooserRun.h"
#include "platform/App.h"
#include "platform/Window.h"

namespace {

// One hook shared by every call; it stays empty until set, and then nothing is called.
std::function<void(TFolderDialogShown&)>& ShownHook() {
  static std::function<void(TFolderDialogShown&)> hook;
  return hook;
}

struct TRun : TFolderDialogShown {
  TRun(const std::string& caption, GtkWindow* parent)
      : chooser(caption.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "确定(_O)") {}
  gui::TFileChooserRun chooser;

  void Choose(const std::string& folder) override { chooser.Choose({folder}); }
  void Cancel() override { chooser.Cancel(); }
};

}  // namespace

void SetFolderDialogShownHook(std::function<void(TFolderDialogShown&)> hook) { ShownHook() = std::move(hook); }

bool SelectDirectory(const std::string& caption, TWindow* owner, std::string& folder) {
  AssertMainThread(__func__);
  GtkWindow* parent = owner ? GTK_WINDOW(owner->NativeWindow()) : nullptr;
  auto run = std::make_unique<TRun>(caption, parent);
  run->window = run->chooser.Dialog();
  run->owner = parent;
  run->caption = caption;
  GtkFileChooser* chooser = run->chooser.Chooser();
  gtk_file_chooser_set_create_folders(chooser, FALSE);
  // Records what GTK reports after the call, not the value asked for.
  run->createFolders = gtk_file_chooser_get_create_folders(chooser);

  if (!run->chooser.Run([&run] {
        if (ShownHook()) ShownHook()(*run);
      }))
    return false;
  folder = run->chooser.Chosen().front();
  return true;
}
