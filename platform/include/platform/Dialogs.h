// The layer's modal message dialog, built from a design that the caller
// (DeskBase's message box) fills in, and the text measurement that the
// design's label layout needs. Main thread only; the functions that measure
// text need the application started (TApplication::Initialize).
//
// The dialog runs a nested main loop: posted window messages, timers and
// other windows' events keep being handled while it is up, so a caller
// re-checks what it holds after ShowModalDialog returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class TDialogGlyph { None, Ok, Yes, Cancel };

// One push button, placed in the button bar's own coordinates.
struct TDialogButton {
  std::string caption;
  TDialogGlyph glyph = TDialogGlyph::None;
  int left = 0, top = 0, width = 0, height = 0;
  bool visible = true;
  int tabOrder = 0;  // among the buttons; lowest first
};

struct TMsgDialogDesign {
  std::string caption;
  std::string fontFamily;  // the whole dialog's font
  int fontPixels = 0;      // its character height in pixels
  int clientWidth = 0, clientHeight = 0;
  // The bar along the bottom edge holding the buttons; the text panel
  // (a 1-pixel raised border round the label) fills the rest.
  int buttonBarHeight = 0;
  // The label's text, its lines separated by CR LF (or LF); no wrapping of
  // its own. Always centred vertically.
  std::string text;
  bool textCentred = true;
  std::vector<TDialogButton> buttons;
  int defaultButton = -1;  // index pressed by Enter when no button has the focus
  int cancelButton = -1;   // index pressed by Esc while it is visible
};

// Shows the dialog centred on the screen, above other windows (kept above,
// and transient for `owner`, a TWindow's NativeWindow(), when given), and
// waits in a nested loop. The first visible button in tab order has the
// focus. A button press calls onClick(index) and closes the dialog; the
// close box closes it without a call. An exception thrown by onClick closes
// the dialog too and is raised again here, after the dialog is freed.
void ShowModalDialog(const TMsgDialogDesign& design, const std::function<void(int button)>& onClick,
                     void* owner = nullptr);

// The display lines of `text` in a multi-line edit of `width` pixels with
// the font `family` at `pixels`: broken at its line breaks (CR LF, LF or
// CR) and where the next word no longer fits (a word wider than the whole
// line is broken inside). An empty text has no lines.
std::vector<std::string> BreakTextLines(const std::string& text, const std::string& family, int pixels,
                                        int width);
// The width in pixels of one line of text in that font.
int TextWidth(const std::string& text, const std::string& family, int pixels);
// The height in pixels of `text` in the toolkit's default font (what a
// fresh drawing surface uses).
int DefaultFontTextHeight(const std::string& text);

// Loads the program folder's "fonts.conf" (font family aliases, such as the
// Chinese family names the system's forms use) into the process's font
// configuration, once. The dialog and the measuring functions call it.
void LoadProgramFontAliases();

// For tests only (no page or user reaches it): called on the main thread
// each time a modal dialog has been mapped, with its toolkit widgets, so a
// test can send it real key and pointer events. Empty to remove.
struct TDialogWidgets {
  void* window = nullptr;         // GtkWindow
  std::vector<void*> buttons;     // GtkButton, in design order
  void* label = nullptr;          // GtkLabel
};
void SetDialogShownHook(std::function<void(const TDialogWidgets&)> hook);
