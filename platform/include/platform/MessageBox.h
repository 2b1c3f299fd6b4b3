// The window system's plain message box: a text, a caption, one of three
// icons and a single OK button. Main thread only, with the application
// started (TApplication::Initialize).
//
// The box is modal and runs a nested main loop: posted window messages,
// timers and other windows' events keep being handled while it is up, so a
// caller re-checks what it holds after ShowMessageBox returns. The
// application's end (TApplication::Terminate, a terminate signal) closes it.
#pragma once

#include <functional>
#include <string>

enum class TMessageBoxIcon { Warning, Error, Information };

// Shows the box centred, kept above other windows, transient for `owner`
// (a TWindow's NativeWindow()) when given, else owned by the application
// alone, and waits until it is answered (OK, Enter, Esc or the close box).
void ShowMessageBox(const std::string& text, const std::string& caption, TMessageBoxIcon icon,
                    void* owner = nullptr);

// For tests only (no page or user reaches it): called on the main thread
// each time a box has been mapped, with what it shows and its toolkit
// window (a GtkMessageDialog), so a test can answer it with real events.
// Empty to remove.
struct TMessageBoxShown {
  std::string text;
  std::string caption;
  TMessageBoxIcon icon = TMessageBoxIcon::Information;
  void* owner = nullptr;
  void* window = nullptr;
};
void SetMessageBoxShownHook(std::function<void(const TMessageBoxShown&)> hook);
