#include "platform/OpenDialog.h"

#include <gtk/gtk.h>

#include "GuiInternal.h"
#include "platform/App.h"
#include "platform/Window.h"

namespace {

std::function<void(TOpenDialogShown&)>& ShownHook() {
  static std::function<void(TOpenDialogShown&)> hook;
  return hook;
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string Folded(const std::string& s) {
  gchar* f = g_utf8_casefold(s.c_str(), static_cast<gssize>(s.size()));
  std::string out = f ? f : s;
  g_free(f);
  return out;
}

// GTK's own patterns compare letter case exactly; this filter asks the
// same question of every file the Windows way.
gboolean MatchesAny(const GtkFileFilterInfo* info, gpointer data) {
  if (!info->display_name) return FALSE;
  for (const auto& p : *static_cast<std::vector<std::string>*>(data))
    if (MatchFilePattern(p, info->display_name)) return TRUE;
  return FALSE;
}

void FreePatterns(gpointer data) { delete static_cast<std::vector<std::string>*>(data); }

}  // namespace

std::vector<TFileFilterPair> ParseFileFilter(const std::string& filter) {
  std::vector<TFileFilterPair> out;
  std::vector<std::string> fields = Split(filter, '|');
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    TFileFilterPair pair;
    pair.name = fields[i];
    for (const auto& p : Split(fields[i + 1], ';'))
      if (std::string t = Trimmed(p); !t.empty()) pair.patterns.push_back(t);
    if (!pair.patterns.empty()) out.push_back(std::move(pair));
  }
  return out;
}

bool MatchFilePattern(const std::string& pattern, const std::string& fileName) {
  if (pattern == "*.*") return true;
  return g_pattern_match_simple(Folded(pattern).c_str(), Folded(fileName).c_str());
}

void SetOpenDialogShownHook(std::function<void(TOpenDialogShown&)> hook) { ShownHook() = std::move(hook); }

// One run of the dialog. It outlives the TOpenDialog when that is freed
// inside the nested loop (its window closed meanwhile).
struct TOpenDialog::TRun : TOpenDialogShown {
  GMainLoop* loop = nullptr;
  GtkWidget* dialog = nullptr;
  bool done = false;
  bool confirmed = false;
  bool detached = false;  // the TOpenDialog is gone
  std::vector<std::string> chosen;

  void Finish() {
    done = true;
    if (loop && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
  }
  void Choose(const std::vector<std::string>& files) override {
    if (done) return;
    confirmed = true;
    chosen = files;
    Finish();
  }
  void Cancel() override { Finish(); }

  static void Response(GtkDialog*, gint response, TRun* self) {
    if (self->done) return;
    if (response == GTK_RESPONSE_ACCEPT) {
      self->confirmed = true;
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self->dialog));
      for (GSList* n = names; n; n = n->next) self->chosen.emplace_back(static_cast<char*>(n->data));
      g_slist_free_full(names, g_free);
    }
    self->Finish();
  }
  // Destroyed with its owner window while up: cancelled.
  static void Destroyed(GtkWidget*, TRun* self) {
    self->dialog = nullptr;
    self->Finish();
  }
  static gboolean Mapped(GtkWidget*, GdkEvent*, TRun* self) {
    if (!self->done && ShownHook()) ShownHook()(*self);
    return FALSE;
  }
};

TOpenDialog::TOpenDialog(TWindow* owner) : owner_(owner) {}

TOpenDialog::~TOpenDialog() {
  if (!run_) return;
  run_->detached = true;
  run_->Finish();
}

bool TOpenDialog::Execute() {
  AssertMainThread(__func__);
  if (run_) return false;
  files_.clear();
  auto run = std::make_shared<TRun>();
  run_ = run;

  GtkWindow* parent = owner_ ? GTK_WINDOW(owner_->NativeWindow()) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new("打开", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "取消(_C)",
                                                  GTK_RESPONSE_CANCEL, "打开(_O)", GTK_RESPONSE_ACCEPT, nullptr);
  run->dialog = dialog;
  run->owner = parent;
  run->filters = ParseFileFilter(filter_);
  run->multiSelect = multiSelect_;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiSelect_);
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
  files_ = std::move(run->chosen);
  return true;
}
