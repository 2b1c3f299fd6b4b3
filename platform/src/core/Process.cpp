#include "platform/Process.h"

#include <glib.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

struct TProgram::TState {
  int pid = -1;
  bool exited = false;
  int code = 0;
  TExitHandler onExit;
};

namespace {

// NULL-terminated copy of the argument vector for g_spawn.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// g_spawn reports a failed chdir or exec through its own close-on-exec pipe,
// so success here means the program really runs. The child is never reaped
// by GLib itself: the caller watches or waits for it.
int Spawn(const std::vector<std::string>& argv, const std::string& folder, std::string* error) {
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = "no program given";
    return -1;
  }
  auto args = ArgvOf(argv);
  GError* err = nullptr;
  GPid pid = 0;
  gboolean ok = g_spawn_async(folder.empty() ? nullptr : folder.c_str(), args.data(), nullptr,
                              GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                              &pid, &err);
  if (!ok) {
    if (error) *error = err ? err->message : "the program could not be started";
    if (err) g_error_free(err);
    return -1;
  }
  return pid;
}

}  // namespace

void TProgram::OnChildExit(int pid, int status, void* data) {
  auto state = *static_cast<std::shared_ptr<TProgram::TState>*>(data);
  state->exited = true;
  state->code = ExitCodeOf(status);
  g_spawn_close_pid(pid);
  if (state->onExit) {
    // Moved out first: the handler may destroy its TProgram.
    auto handler = std::move(state->onExit);
    state->onExit = nullptr;
    handler(state->code);
  }
}

void TProgram::FreeState(void* data) { delete static_cast<std::shared_ptr<TProgram::TState>*>(data); }

TProgram::TProgram(std::shared_ptr<TState> state) : state_(std::move(state)) {}

TProgram::~TProgram() { CancelWatch(); }

std::unique_ptr<TProgram> TProgram::Start(const std::vector<std::string>& argv, const std::string& folder,
                                          TExitHandler onExit, std::string* error) {
  int pid = Spawn(argv, folder, error);
  if (pid < 0) return nullptr;
  auto state = std::make_shared<TState>();
  state->pid = pid;
  state->onExit = std::move(onExit);
  // The watch source lives until the child has ended, cancelled or not, so
  // the child is always reaped; it calls only code of this library, never a
  // cancelled handler that might live in an unloaded module.
  g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, OnChildExit, new std::shared_ptr<TState>(state), FreeState);
  return std::unique_ptr<TProgram>(new TProgram(std::move(state)));
}

int TProgram::Pid() const { return state_->pid; }

bool TProgram::Exited() const { return state_->exited; }

int TProgram::ExitCode() const { return state_->code; }

void TProgram::CancelWatch() { state_->onExit = nullptr; }

bool TProgram::Terminate() {
  // Once the watch has reported the end, the id may belong to a stranger.
  // Before that the child is alive or was reaped an instant ago by GLib,
  // too soon for the id to have been given out again.
  if (state_->exited) return false;
  return kill(state_->pid, SIGTERM) == 0;
}

int StartDetached(const std::vector<std::string>& argv, const std::string& folder, std::string* error) {
  int pid = Spawn(argv, folder, error);
  if (pid < 0) return -1;
  // A waiting thread rather than a main-loop watch: the updater is started
  // just before the application closes, when no loop may run any more.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}
