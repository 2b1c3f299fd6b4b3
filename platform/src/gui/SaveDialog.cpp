#include "platform/SaveDialog.h"

#include <gtk/gtk.h>

#include "GuiInternal.h"
#include "platform/App.h"
#include "platform/Window.h"

namespace {

std::function<void(TSaveDialogShown&)>& ShownHook() {
  static std::function<void(TSaveDialogShown&)> hook;
  return hook;
}

// GTK's own patterns compare letter case exactly; the Windows dialog does not.
gboolean MatchesAny(const GtkFileFilterInfo* info, gpointer data) {
  if (!info->display_name) return FALSE;
  for (const auto& p : *static_cast<std::vector<std::string>*>(data))
    if (MatchFilePattern(p, info->display_name)) return TRUE;
  return FALSE;
}

void FreePatterns(gpointer data) { delete static_cast<std::vector<std::string>*>(data); }

}  // namespace

void SetSaveDialogShownHook(std::function<void(TSaveDialogShown&)> hook) { ShownHook() = std::move(hook); }

// One run of the dialog; it outlives the TSaveDialog when that is freed
// inside the nested loop.
struct TSaveDialog::TRun : TSaveDialogShown {
  GMainLoop* loop = nullptr;
  GtkWidget* dialog = nullptr;
  bool done = false;
  bool confirmed = false;
  bool detached = false;
  std::string chosen;

  void Finish() {
    done = true;
    if (loop && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
  }
  void Choose(const std::string& path) override {
    if (done) return;
    confirmed = true;
    chosen = path;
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

TSaveDialog::TSaveDialog(TWindow* owner) : owner_(owner) {}

TSaveDialog::~TSaveDialog() {
  if (!run_) return;
  run_->detached = true;
  run_->Finish();
}

bool TSaveDialog::Execute() {
  AssertMainThread(__func__);
  if (run_) return false;
  auto run = std::make_shared<TRun>();
  run_ = run;

  GtkWindow* parent = owner_ ? GTK_WINDOW(owner_->NativeWindow()) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new("另存为", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "取消(_C)",
                                                  GTK_RESPONSE_CANCEL, "保存(_S)", GTK_RESPONSE_ACCEPT, nullptr);
  run->dialog = dialog;
  run->owner = parent;
  run->filters = ParseFileFilter(filter_);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // A full path names the folder to start in as well.
  std::string name = fileName_;
  if (size_t slash = name.rfind('/'); slash != std::string::npos) {
    gtk_file_chooser_set_current_folder(chooser, slash == 0 ? "/" : name.substr(0, slash).c_str());
    name = name.substr(slash + 1);
  }
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  run->fileName = name;
  for (const auto& pair : run->filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, pair.name.c_str());
    gtk_file_filter_add_custom(f, GTK_FILE_FILTER_DISPLAY_NAME, MatchesAny,
                               new std::vector<std::string>(pair.patterns), FreePatterns);
    gtk_file_chooser_add_filter(chooser, f);
  }
  if (GSList* added = gtk_file_chooser_list_filters(chooser)) {
    gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(added->data));
    g_slist_free(added);
  }
  run->window = dialog;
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
  if (run->detached) return false;  // `this` is gone
  run_.reset();
  if (!run->confirmed) return false;
  fileName_ = std::move(run->chosen);
  return true;
}
