#include "platform/FolderDialog.h"

#include <gtk/gtk.h>

#include <memory>

#include "GuiInternal.h"
#include "platform/App.h"
#include "platform/Window.h"

namespace {

std::function<void(TFolderDialogShown&)>& ShownHook() {
  static std::function<void(TFolderDialogShown&)> hook;
  return hook;
}

struct TRun : TFolderDialogShown {
  GMainLoop* loop = nullptr;
  GtkWidget* dialog = nullptr;
  bool done = false;
  bool confirmed = false;
  std::string chosen;

  void Finish() {
    done = true;
    if (loop && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
  }
  void Choose(const std::string& folder) override {
    if (done) return;
    confirmed = true;
    chosen = folder;
    Finish();
  }
  void Cancel() override { Finish(); }

  static void Response(GtkDialog*, gint response, TRun* self) {
    if (self->done) return;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self->dialog))) {
        self->confirmed = true;
        self->chosen = name;
        g_free(name);
      }
    }
    self->Finish();
  }
  static void Destroyed(GtkWidget*, TRun* self) {
    self->dialog = nullptr;
    self->Finish();
  }
  static gboolean Mapped(GtkWidget*, GdkEvent*, TRun* self) {
    if (!self->done && ShownHook()) ShownHook()(*self);
    return FALSE;
  }
};

}  // namespace

void SetFolderDialogShownHook(std::function<void(TFolderDialogShown&)> hook) { ShownHook() = std::move(hook); }

bool SelectDirectory(const std::string& caption, TWindow* owner, std::string& folder) {
  AssertMainThread(__func__);
  auto run = std::make_shared<TRun>();
  GtkWindow* parent = owner ? GTK_WINDOW(owner->NativeWindow()) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(caption.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "取消(_C)", GTK_RESPONSE_CANCEL, "确定(_O)", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  run->dialog = dialog;
  run->window = dialog;
  run->owner = parent;
  run->caption = caption;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, FALSE);
  run->createFolders = gtk_file_chooser_get_create_folders(chooser);
  g_signal_connect(dialog, "response", G_CALLBACK(TRun::Response), run.get());
  g_signal_connect(dialog, "destroy", G_CALLBACK(TRun::Destroyed), run.get());
  g_signal_connect(dialog, "map-event", G_CALLBACK(TRun::Mapped), run.get());

  run->loop = g_main_loop_new(nullptr, FALSE);
  gtk_widget_show(dialog);
  {
    gui::TModalLoop modal([run] { run->Cancel(); });
    if (!run->done) g_main_loop_run(run->loop);
  }
  g_main_loop_unref(run->loop);
  run->loop = nullptr;
  if (run->dialog) {
    g_signal_handlers_disconnect_by_data(run->dialog, run.get());
    gtk_widget_destroy(run->dialog);
    run->dialog = nullptr;
  }
  if (!run->confirmed) return false;
  folder = run->chosen;
  return true;
}
