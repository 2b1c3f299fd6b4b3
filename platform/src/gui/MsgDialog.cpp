#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "GuiInternal.h"
#include "platform/App.h"
#include "platform/Dialogs.h"
#include "tessel/ProgramFolder.h"

namespace {

std::function<void(const TDialogWidgets&)>& ShownHook() {
  static std::function<void(const TDialogWidgets&)> hook;
  return hook;
}

PangoFontDescription* FontOf(const std::string& family, int pixels) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_absolute_size(desc, pixels * PANGO_SCALE);
  return desc;
}

// A layout on the default font map, the one GTK's widgets draw with, so
// that what is measured here is what the label shows.
PangoLayout* NewLayout(const std::string& family, int pixels) {
  LoadProgramFontAliases();
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(context);
  g_object_unref(context);
  PangoFontDescription* desc = FontOf(family, pixels);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  return layout;
}

// GTK draws LF as a line break; CR LF would leave the CR in the line.
std::string WithoutCR(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// One shown dialog: its widgets and how its nested loop ends.
struct TDialogRun {
  GMainLoop* loop = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* label = nullptr;
  std::vector<GtkWidget*> buttons;
  const std::function<void(int)>* onClick = nullptr;
  int cancelButton = -1;
  bool done = false;
  std::exception_ptr error;

  void Finish() {
    done = true;
    if (g_main_loop_is_running(loop)) g_main_loop_quit(loop);
  }

  static void Clicked(GtkButton* button, TDialogRun* self) {
    if (self->done) return;  // one answer per dialog
    auto it = std::find(self->buttons.begin(), self->buttons.end(), GTK_WIDGET(button));
    if (it == self->buttons.end()) return;
    try {
      (*self->onClick)(static_cast<int>(it - self->buttons.begin()));
    } catch (...) {
      self->error = std::current_exception();
    }
    self->Finish();
  }

  static gboolean Key(GtkWidget*, GdkEventKey* event, TDialogRun* self) {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    if (self->cancelButton >= 0) {
      GtkWidget* cancel = self->buttons[self->cancelButton];
      if (gtk_widget_get_visible(cancel)) gtk_button_clicked(GTK_BUTTON(cancel));
    }
    return TRUE;
  }

  // The close box: the dialog closes without an answer of its own.
  static gboolean Delete(GtkWidget*, GdkEvent*, TDialogRun* self) {
    self->Finish();
    return TRUE;  // freed by ShowModalDialog once its loop has returned
  }

  static gboolean Mapped(GtkWidget*, GdkEvent*, TDialogRun* self) {
    // The question takes the keyboard now. Presenting asks with the time
    // of the last user event, which the X server refuses once the focus
    // has moved since (a box shown after another box closed); without a
    // window manager the keys would then go wherever the pointer is.
    gdk_window_focus(gtk_widget_get_window(self->window), GDK_CURRENT_TIME);
    if (ShownHook()) {
      TDialogWidgets widgets;
      widgets.window = self->window;
      widgets.label = self->label;
      for (GtkWidget* b : self->buttons) widgets.buttons.push_back(b);
      ShownHook()(widgets);
    }
    return FALSE;
  }
};

const char* GlyphIcon(TDialogGlyph glyph) {
  switch (glyph) {
    case TDialogGlyph::Ok:
    case TDialogGlyph::Yes:
      return "object-select-symbolic";
    case TDialogGlyph::Cancel:
      return "window-close-symbolic";
    case TDialogGlyph::None:
      break;
  }
  return nullptr;
}

// The dialog's font for every widget in it: a provider for the screen,
// matched by a style class that only this dialog carries.
GtkCssProvider* AddFontProvider(GtkWidget* window, const TMsgDialogDesign& design) {
  static unsigned serial = 0;
  std::string cls = "corvane-msgdlg-" + std::to_string(++serial);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), cls.c_str());
  std::string family;
  for (char c : design.fontFamily)
    if (c != '"' && c != '\\') family += c;
  // GTK 3 turns a CSS pixel size into points at a fixed 96 dpi and draws
  // them at the screen's resolution; points from the screen's own
  // resolution give the designed pixel height at any setting.
  double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(window));
  if (dpi <= 0) dpi = 96.0;
  char points[32];
  g_ascii_formatd(points, sizeof points, "%.4f", design.fontPixels * 72.0 / dpi);
  std::string css = "." + cls + ", ." + cls + " * { font-family: \"" + family + "\"; font-size: " + points +
                    "pt; }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return provider;
}

}  // namespace

void SetDialogShownHook(std::function<void(const TDialogWidgets&)> hook) { ShownHook() = std::move(hook); }

void LoadProgramFontAliases() {
  static std::string loaded;
  std::string file = ProgramFolder().empty() ? std::string() : ProgramFolder() + "fonts.conf";
  if (file.empty() || file == loaded || !g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) return;
  if (!FcConfigParseAndLoad(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(file.c_str()), FcFalse))
    return;
  loaded = file;
  // Pango keeps what it already matched; the aliases count from now on.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
}

std::vector<std::string> BreakTextLines(const std::string& text, const std::string& family, int pixels,
                                        int width) {
  AssertMainThread(__func__);
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  PangoLayout* layout = NewLayout(family, pixels);
  pango_layout_set_width(layout, std::max(width, 1) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  const char* base = pango_layout_get_text(layout);  // invalid UTF-8 is replaced by Pango
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    lines.emplace_back(base + line->start_index, static_cast<size_t>(line->length));
  }
  g_object_unref(layout);
  return lines;
}

int TextWidth(const std::string& text, const std::string& family, int pixels) {
  AssertMainThread(__func__);
  PangoLayout* layout = NewLayout(family, pixels);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return w;
}

int DefaultFontTextHeight(const std::string& text) {
  AssertMainThread(__func__);
  GtkWidget* canvas = gtk_label_new(nullptr);  // a fresh widget carries the default font
  g_object_ref_sink(canvas);
  PangoLayout* layout = gtk_widget_create_pango_layout(canvas, text.c_str());
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  gtk_widget_destroy(canvas);
  g_object_unref(canvas);
  return h;
}

void ShowModalDialog(const TMsgDialogDesign& design, const std::function<void(int)>& onClick, void* owner) {
  AssertMainThread(__func__);
  LoadProgramFontAliases();

  TDialogRun run;
  run.onClick = &onClick;
  run.cancelButton = design.cancelButton;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  run.window = window;
  GtkCssProvider* fonts = AddFontProvider(window, design);
  const std::string caption = gui::SetWindowTitle(GTK_WINDOW(window), design.caption);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner));

  // A dialog frame: the caption and a close box, drawn by us so that they
  // exist without a window manager.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), caption.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":close");
  gtk_window_set_titlebar(GTK_WINDOW(window), header);
  gtk_widget_show(header);

  const int barTop = std::max(design.clientHeight - design.buttonBarHeight, 0);
  GtkWidget* client = gtk_fixed_new();
  gtk_widget_set_size_request(client, design.clientWidth, design.clientHeight);
  gtk_container_add(GTK_CONTAINER(window), client);

  // The text panel: a raised 1-pixel border round the label. The label
  // does not wrap; a scrolled window without scroll bars keeps a long text
  // from growing the dialog, which keeps its designed size.
  GtkWidget* panel = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(panel), GTK_SHADOW_OUT);
  gtk_widget_set_size_request(panel, design.clientWidth, barTop);
  gtk_fixed_put(GTK_FIXED(client), panel, 0, 0);
  GtkWidget* clip = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(clip), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(clip), GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(panel), clip);
  GtkWidget* label = gtk_label_new(WithoutCR(design.text).c_str());
  run.label = label;
  gtk_label_set_line_wrap(GTK_LABEL(label), FALSE);
  gtk_label_set_xalign(GTK_LABEL(label), design.textCentred ? 0.5f : 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
  gtk_label_set_justify(GTK_LABEL(label), design.textCentred ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
  gtk_container_add(GTK_CONTAINER(clip), label);
  GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(clip));
  if (GTK_IS_VIEWPORT(viewport)) gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gtk_widget_set_hexpand(clip, TRUE);
  gtk_widget_set_vexpand(clip, TRUE);
  gtk_widget_show_all(panel);

  GtkWidget* bar = gtk_fixed_new();
  gtk_widget_set_size_request(bar, design.clientWidth, design.buttonBarHeight);
  gtk_fixed_put(GTK_FIXED(client), bar, 0, barTop);
  gtk_widget_show(bar);
  gtk_widget_show(client);

  std::vector<std::pair<int, size_t>> tabOrder;  // (tab order, button index)
  for (size_t i = 0; i < design.buttons.size(); ++i) {
    const TDialogButton& b = design.buttons[i];
    GtkWidget* button = gtk_button_new_with_label(b.caption.c_str());
    if (const char* icon = GlyphIcon(b.glyph)) {
      gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON));
      gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
    }
    gtk_widget_set_size_request(button, b.width, b.height);
    gtk_fixed_put(GTK_FIXED(bar), button, b.left, b.top);
    g_signal_connect(button, "clicked", G_CALLBACK(TDialogRun::Clicked), &run);
    if (b.visible) gtk_widget_show(button);
    run.buttons.push_back(button);
    tabOrder.emplace_back(b.tabOrder, i);
  }
  std::stable_sort(tabOrder.begin(), tabOrder.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  GList* chain = nullptr;
  for (auto& [order, i] : tabOrder) chain = g_list_append(chain, run.buttons[i]);
  // GTK 3 orders focus by position otherwise; the design's tab order holds.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(bar), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
  for (auto& [order, i] : tabOrder)
    if (design.buttons[i].visible) {
      gtk_widget_grab_focus(run.buttons[i]);
      break;
    }
  if (design.defaultButton >= 0 && design.defaultButton < static_cast<int>(run.buttons.size())) {
    GtkWidget* def = run.buttons[design.defaultButton];
    gtk_widget_set_can_default(def, TRUE);
    gtk_window_set_default(GTK_WINDOW(window), def);
  }

  g_signal_connect(window, "key-press-event", G_CALLBACK(TDialogRun::Key), &run);
  g_signal_connect(window, "delete-event", G_CALLBACK(TDialogRun::Delete), &run);
  g_signal_connect(window, "map-event", G_CALLBACK(TDialogRun::Mapped), &run);

  run.loop = g_main_loop_new(nullptr, FALSE);
  gtk_window_present(GTK_WINDOW(window));
  // The nested loop: posted messages and other sources keep running. The
  // application's end closes the dialog as its close box does.
  {
    gui::TModalLoop modal([&run] { run.Finish(); });
    if (!run.done) g_main_loop_run(run.loop);
  }

  g_signal_handlers_disconnect_by_data(window, &run);
  for (GtkWidget* b : run.buttons) g_signal_handlers_disconnect_by_data(b, &run);
  gtk_widget_destroy(window);
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(fonts));
  g_object_unref(fonts);
  g_main_loop_unref(run.loop);
  if (run.error) std::rethrow_exception(run.error);
}
