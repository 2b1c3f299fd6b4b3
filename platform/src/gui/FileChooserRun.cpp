/*
 * Runs one modal file chooser dialog inside a nested main loop. The constructor connects the
 * response, destroy and map-event signals with the run as their data. Run shows the dialog and
 * blocks until Finish sets done_ and quits the loop. Finish can come from a response, Choose,
 * Cancel through the modal loop, or the dialog's own destruction. done_ makes the first answer
 * stand, and whichever of Run or the destructor comes first disconnects and destroys a dialog that
 * still exists.
 */
#include "FileChooserRun.h"

#include "GuiInternal.h"

namespace gui {

namespace {

// GTK's own patterns compare letter case exactly; this filter asks the
// same question of every file the Windows way.
gboolean MatchesAny(const GtkFileFilterInfo* info, gpointer data) {
  // A file without a display name never matches.
  if (!info->display_name) return FALSE;
  // data is the pattern list that AddFilters attached; the first match is enough.
  for (const auto& p : *static_cast<std::vector<std::string>*>(data))
    if (MatchFilePattern(p, info->display_name)) return TRUE;
  return FALSE;
}

// GTK calls this when the filter is freed, so each filter's pattern list dies with it.
void FreePatterns(gpointer data) { delete static_cast<std::vector<std::string>*>(data); }

}  // namespace

TFileChooserRun::TFileChooserRun(const char* title, GtkWindow* owner, GtkFileChooserAction action,
                                 const char* acceptLabel)
    : dialog_(gtk_file_chooser_dialog_new(title, owner, action, "取消(_C)", GTK_RESPONSE_CANCEL, acceptLabel,
                                          GTK_RESPONSE_ACCEPT, nullptr)) {
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog_), TRUE);
  gtk_file_chooser_set_local_only(Chooser(), TRUE);
  g_signal_connect(dialog_, "response", G_CALLBACK(Response), this);
  g_signal_connect(dialog_, "destroy", G_CALLBACK(Destroyed), this);
  g_signal_connect(dialog_, "map-event", G_CALLBACK(Mapped), this);
}

TFileChooserRun::~TFileChooserRun() {
  if (!dialog_) return;
  // Disconnecting first keeps Destroyed from running during the destroy below.
  g_signal_handlers_disconnect_by_data(dialog_, this);
  gtk_widget_destroy(dialog_);
}

void TFileChooserRun::AddFilters(const std::vector<TFileFilterPair>& filters) {
  for (const auto& pair : filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, pair.name.c_str());
    gtk_file_filter_add_custom(f, GTK_FILE_FILTER_DISPLAY_NAME, MatchesAny,
                               new std::vector<std::string>(pair.patterns), FreePatterns);
    gtk_file_chooser_add_filter(Chooser(), f);
  }
  // Selects the first filter in the chooser's list; when the list is empty it is null and nothing
  // is selected.
  if (GSList* added = gtk_file_chooser_list_filters(Chooser())) {
    gtk_file_chooser_set_filter(Chooser(), GTK_FILE_FILTER(added->data));
    g_slist_free(added);
  }
}

bool TFileChooserRun::Run(std::function<void()> shown) {
  shown_ = std::move(shown);
  loop_ = g_main_loop_new(nullptr, FALSE);
  gtk_widget_show(dialog_);
  {
    TModalLoop modal([this] { Cancel(); });
    // An answer given before the loop starts would leave nothing to quit it, so checking done_
    // keeps Run from blocking forever.
    if (!done_) g_main_loop_run(loop_);
  }
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  shown_ = nullptr;
  // dialog_ is null when the dialog was destroyed with its owner.
  if (dialog_) {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    gtk_widget_destroy(dialog_);
    dialog_ = nullptr;
  }
  return confirmed_;
}

void TFileChooserRun::Choose(std::vector<std::string> paths) {
  if (done_) return;
  // An empty list counts as unconfirmed.
  confirmed_ = !paths.empty();
  chosen_ = std::move(paths);
  Finish();
}

void TFileChooserRun::Finish() {
  done_ = true;
  // Before the loop runs, only done_ is set, and Run checks it.
  if (loop_ && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

void TFileChooserRun::Response(GtkDialog*, gint response, TFileChooserRun* self) {
  if (self->done_) return;
  // Cancel, close or any other response finishes unconfirmed with chosen_ left empty.
  if (response != GTK_RESPONSE_ACCEPT) return self->Finish();
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(self->Chooser());
  for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<char*>(n->data));
  g_slist_free_full(names, g_free);
  self->Choose(std::move(paths));
}

// Destroyed with its owner window while up: cancelled.
void TFileChooserRun::Destroyed(GtkWidget*, TFileChooserRun* self) {
  // Nulling dialog_ keeps Run and the destructor from destroying the dialog a second time.
  self->dialog_ = nullptr;
  self->Finish();
}

gboolean TFileChooserRun::Mapped(GtkWidget*, GdkEvent*, TFileChooserRun* self) {
  if (!self->done_ && self->shown_) self->shown_();
  // FALSE lets the map event propagate.
  return FALSE;
}

}  // namespace gui
