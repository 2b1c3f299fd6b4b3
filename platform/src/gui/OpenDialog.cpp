/*
 * Turns filter strings into named pattern lists, matches file names against them and runs a
 * file-open chooser. Execute makes a shared TRun holding the chooser and the shown-dialog record,
 * applies the filters and multi-selection, and runs the chooser's nested loop, where the shown
 * hook may answer. Destroying the TOpenDialog meanwhile marks the run detached and cancels it, so
 * Execute returns without touching the freed object.
 */
#include "platform/OpenDialog.h"

#include <gtk/gtk.h>

#include "FileChooserRun.h"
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

// Empty fields are kept: "a||b" gives "a", "", "b", and an empty string gives one empty field.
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

}  // namespace

// Fields go in name and pattern pairs; patterns are split on ';' and trimmed, and a pair left
// without patterns is dropped. "Text|*.txt; *.log|All|" splits into four fields, giving Text with
// *.txt and *.log, while All, whose pattern field is empty, is dropped.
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

// Both sides are case-folded, so case is ignored; "*.*" also takes names without a dot.
bool MatchFilePattern(const std::string& pattern, const std::string& fileName) {
  if (pattern == "*.*") return true;
  return g_pattern_match_simple(Folded(pattern).c_str(), Folded(fileName).c_str());
}

void SetOpenDialogShownHook(std::function<void(TOpenDialogShown&)> hook) { ShownHook() = std::move(hook); }

// One run of the dialog. It outlives the TOpenDialog when that is freed
// inside the nested loop (its window closed meanwhile).
struct TOpenDialog::TRun : TOpenDialogShown {
  explicit TRun(GtkWindow* parent) : chooser("打开", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "打开(_O)") {}
  gui::TFileChooserRun chooser;
  bool detached = false;  // the TOpenDialog is gone

  void Choose(const std::vector<std::string>& files) override { chooser.Choose(files); }
  void Cancel() override { chooser.Cancel(); }
};

TOpenDialog::TOpenDialog(TWindow* owner) : owner_(owner) {}

TOpenDialog::~TOpenDialog() {
  if (!run_) return;
  run_->detached = true;
  run_->Cancel();
}

bool TOpenDialog::Execute() {
  AssertMainThread(__func__);
  // A second Execute while one is running answers false.
  if (run_) return false;
  files_.clear();
  GtkWindow* parent = owner_ ? GTK_WINDOW(owner_->NativeWindow()) : nullptr;
  // The local reference keeps the run alive if the destructor runs inside the loop.
  auto run = std::make_shared<TRun>(parent);
  run_ = run;
  run->window = run->chooser.Dialog();
  run->owner = parent;
  run->filters = ParseFileFilter(filter_);
  run->multiSelect = multiSelect_;
  gtk_file_chooser_set_select_multiple(run->chooser.Chooser(), multiSelect_);
  run->chooser.AddFilters(run->filters);

  bool confirmed = run->chooser.Run([&run] {
    if (ShownHook()) ShownHook()(*run);
  });
  if (run->detached) return false;  // `this` is gone
  run_.reset();
  if (!confirmed) return false;
  files_ = run->chooser.Chosen();
  return true;
}
