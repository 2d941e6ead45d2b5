/*
 * Runs a command after a door run and tells it through TORNIQ_ environment variables how the run
 * ended. ParseResultFile filters the result text into key/value pairs, OutcomeEnvironment adds the
 * exit code and node directory, and RunHook sets the pairs in a forked child and polls until it
 * ends, overruns its bound or is cut short by a stop signal. CommandWords splits a command line
 * into the argv for that child.
 */
#include "doordrv/run/end_hook.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

namespace torniq::doordrv {

namespace {

constexpr std::size_t kValueMax = 64;
// Counts pairs kept, not lines read: skipped lines do not use it up.
constexpr std::size_t kKeysMax = 64;

bool KeyByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool ValueByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// Steady time, so setting the system clock cannot stretch or shorten the hook's bound.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Environment ParseResultFile(const std::string& text) {
  constexpr std::string_view kPrefix = "TORNIQ_";
  Environment env;
  std::size_t at = 0;
  while (at < text.size() && env.size() < kKeysMax) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const std::size_t eq = line.find('=');
    // At least one character must follow the prefix: "TORNIQ_=x" has eq 7 and is skipped,
    // "TORNIQ_A=x" has eq 8 and passes.
    if (eq == std::string_view::npos || eq <= kPrefix.size() || line.substr(0, 7) != kPrefix)
      continue;
    const std::string_view key = line.substr(0, eq);
    bool good_key = true;
    for (char c : key) good_key = good_key && KeyByte(c);
    if (!good_key) continue;
    std::string value(line.substr(eq + 1, kValueMax));
    // Must come before the replacement below, which would turn the '\r' of a CRLF line into a
    // trailing '_'.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    for (char& c : value)
      if (!ValueByte(c)) c = '_';
    // Duplicate keys are both kept; RunHook sets them in order, so the last one wins.
    env.emplace_back(std::string(key), value);
  }
  return env;
}

Environment OutcomeEnvironment(const Environment& result, bool fresh, int exit_code,
                               const std::string& node_dir) {
  Environment env;
  if (fresh) {
    for (const auto& [key, value] : result)
      if (key != "TORNIQ_EXIT" && key != "TORNIQ_NODE_DIR") env.emplace_back(key, value);
  } else {
    env.emplace_back("TORNIQ_OUTCOME", "unknown");
  }
  env.emplace_back("TORNIQ_EXIT", std::to_string(exit_code));
  env.emplace_back("TORNIQ_NODE_DIR", node_dir);
  return env;
}

std::vector<std::string> CommandWords(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  // The added space flushes the last word. Quotes are ordinary characters: run "a b" gives three
  // words, run, "a and b".
  for (char c : command + ' ') {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

HookEnd RunHook(const HookPlan& plan, const Environment& env,
                const std::function<int()>& stop_signal) {
  HookEnd end;
  if (plan.argv.empty()) {
    end.error = "no command given";
    return end;
  }
  std::vector<char*> args;
  for (const std::string& a : plan.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The hook sees this run's TORNIQ_ settings only, never one doordrv was
  // started with (a stale outcome of an earlier run, a test's switch).
  std::vector<std::string> inherited;
  // Names are only collected here, because unsetenv during the walk would shift the entries of
  // environ.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("TORNIQ_")) inherited.emplace_back(entry.substr(0, entry.find('=')));
  }
  const pid_t pid = fork();
  if (pid < 0) {
    end.error = std::string("fork: ") + std::strerror(errno);
    return end;
  }
  if (pid == 0) {
    setpgid(0, 0);
    sigset_t all;
    sigfillset(&all);
    // The signal mask survives fork and exec, so stop signals the caller holds blocked would
    // otherwise never reach the command.
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    dup2(2, 1);
    for (const std::string& key : inherited) unsetenv(key.c_str());
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    execvp(args[0], args.data());
    std::fprintf(stderr, "doordrv: cannot run the --on-end command %s: %s\n", args[0],
                 std::strerror(errno));
    // Skips the exit handlers and stdio buffers copied from the parent, whose pending output would
    // otherwise appear twice.
    _exit(127);
  }
  setpgid(pid, pid);  // as the child does: whichever comes first
  const int64_t start = NowMs();
  int64_t term_at = start + plan.bound_ms;
  bool termed = false;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // A hook ended by SIGTERM (15) gives 143.
      end.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if (!end.stopped_by) {
      if (int s = stop_signal ? stop_signal() : 0) {
        end.stopped_by = s;
        // Brings the deadline forward to now, so the check below sends SIGTERM in this same pass.
        term_at = NowMs();
      }
    }
    const int64_t now = NowMs();
    if (!termed && now >= term_at) {
      end.overran = !end.stopped_by;
      // The negative pid addresses the whole process group, reaching what the hook started as
      // well.
      kill(-pid, SIGTERM);
      termed = true;
    } else if (termed && now >= term_at + plan.kill_after_ms) {
      kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An ended hook's group goes whole: nothing it started outlives the bound.
  if (termed) kill(-pid, SIGKILL);
  return end;
}

}  // namespace torniq::doordrv
