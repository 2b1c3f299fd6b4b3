// Starting outside programs with an argument vector (never through a shell)
// and learning when they end. Every child is reaped, watched or not.
// Start and StartDetached may be called from any thread; a TProgram belongs
// to the thread that runs the default main loop: its exit is reported there,
// and CancelWatch, Terminate and its destruction happen there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TProgram {
 public:
  // The exit code of a program that ended by itself, or minus the number of
  // the signal that ended it.
  using TExitHandler = std::function<void(int exitCode)>;

  // Starts argv[0] (a name without "/" is looked up in PATH) with `argv`,
  // in `folder` unless it is empty. Null, with the reason in *error, when
  // the program could not be started (missing, not executable, no such
  // folder): then no child is left behind. `onExit` runs once on the main
  // loop when the program ends, unless the watch was cancelled first.
  static std::unique_ptr<TProgram> Start(const std::vector<std::string>& argv, const std::string& folder,
                                         TExitHandler onExit, std::string* error = nullptr);
  // Cancels the watch; the program keeps running.
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  int Pid() const;
  // True once the end was seen on the main loop; ExitCode is valid then.
  bool Exited() const;
  int ExitCode() const;
  // From now on the end is not reported (a module calls this before its
  // library unloads); the program keeps running and is still reaped.
  void CancelWatch();
  // Asks the program to end (SIGTERM). False when it has already ended.
  bool Terminate();

 private:
  struct TState;
  static void OnChildExit(int pid, int status, void* data);
  static void FreeState(void* data);
  explicit TProgram(std::shared_ptr<TState> state);
  std::shared_ptr<TState> state_;
};

// Starts a program whose end nobody waits for; it is still reaped when it
// ends. Its process id, or -1 with the reason in *error when it could not be
// started. Needs no main loop.
int StartDetached(const std::vector<std::string>& argv, const std::string& folder, std::string* error = nullptr);
