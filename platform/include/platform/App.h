// The application object of the browser process: GTK on X11, the main loop
// and what the application does to all of its windows at once.
#pragma once

#include <string>

class TApplication {
 public:
  // Forces the X11 backend (placement, stay-on-top and minimise/restore
  // need it), starts GTK and hooks the main queue (Messages.h) into the
  // main loop. The calling thread becomes the main thread. False when no
  // display can be opened.
  static bool Initialize(int* argc, char*** argv);
  static bool Initialized();
  // Runs the main loop until Terminate. Returns at once when Terminate came
  // first.
  static void Run();
  static void Terminate();
  static bool Terminated();
  // Handles what is pending without blocking.
  static void ProcessMessages();
  // Waits for the next event or queued item and handles it.
  static void HandleMessage();
  // Minimises every visible window of the application; Restore brings back
  // every minimised one and raises them.
  static void Minimize();
  static void Restore();
  // The application's name as the desktop shows it.
  static void SetTitle(const std::string& title);
  static std::string Title();
  // The icon of every window of the application, from an image file; false
  // when the file cannot be read as one.
  static bool SetIcon(const std::string& file);
  // Runs `onSignal` on the main loop when the process gets SIGTERM, SIGINT
  // or SIGHUP (the desktop's or a terminal's request to end), so the
  // program ends the way its user would end it. Once per process.
  static void OnTerminateSignal(void (*onSignal)());
  static bool IsMainThread();
  // Frees what the queue still holds and stops accepting posts.
  static void Finalize();
};

// GTK and WebKit do not check the calling thread; the layer does, at every
// entry point, and aborts with the caller's name on a wrong thread.
void AssertMainThread(const char* where);
