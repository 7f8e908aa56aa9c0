#include "internal/backup/tools.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "internal/base/strings.h"
#include "internal/db/db.h"
#include "internal/httpserver/http.h"

extern char** environ;

namespace mirevo::backup {

namespace {

// Output beyond this is dropped: it only ever goes into an error message.
constexpr size_t kMaxOutput = 256 * 1024;

std::string Decoded(std::string_view text) {
  std::optional<std::string> d = httpserver::Unescape(text, false);
  return d ? *d : std::string(text);
}

// key='value' with the quoting libpq reads.
std::string Quoted(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

Connection SplitKeyValue(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    if (err) PQfreemem(err);
    // libpq will refuse it as well; nothing in it is taken for a password.
    return Connection{conninfo, ""};
  }
  Connection c;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val) continue;
    if (std::string_view(o->keyword) == "password") {
      c.password = o->val;
      continue;
    }
    if (!c.url.empty()) c.url += ' ';
    c.url += std::string(o->keyword) + "=" + Quoted(o->val);
  }
  PQconninfoFree(opts);
  return c;
}

std::string FindOnPath(const std::string& program) {
  auto runnable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) return runnable(program) ? program : "";
  const char* path = std::getenv("PATH");
  for (const std::string& dir : base::Split(path ? path : "", ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (runnable(candidate)) return candidate;
  }
  return "";
}

// The names of the variables libpq reads to connect (PGHOST, PGSSLMODE, ...), but the password, which
// comes from the server's own URL alone; and where it finds a service file.
std::vector<std::string> ConnectionVariables() {
  std::vector<std::string> names = {"PGSERVICEFILE", "PGSYSCONFDIR"};
  PQconninfoOption* defaults = PQconndefaults();
  for (PQconninfoOption* o = defaults; o && o->keyword; ++o) {
    if (o->envvar && std::string_view(o->envvar) != "PGPASSWORD") names.emplace_back(o->envvar);
  }
  if (defaults) PQconninfoFree(defaults);
  return names;
}

// The tools get what they need to find themselves and the server, and nothing else of the server's
// environment: that holds its database URL with the password, the first owner's password and the rest
// of its settings. HOME is where libpq looks for the password file and client certificates.
std::vector<std::string> ToolEnvironment(const std::string& password) {
  static const std::vector<std::string> connection = ConnectionVariables();
  auto wanted = [](std::string_view name) {
    if (name == "PATH" || name == "HOME" || name == "LANG" || name == "LANGUAGE") return true;
    if (base::StartsWith(name, "LC_")) return true;
    return std::find(connection.begin(), connection.end(), name) != connection.end();
  };
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos && wanted(entry.substr(0, eq))) env.emplace_back(entry);
  }
  if (!password.empty()) env.push_back("PGPASSWORD=" + password);
  return env;
}

void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

Connection SplitPassword(const std::string& raw) {
  std::string url = db::StripPoolKeys(raw);
  if (!base::StartsWith(url, "postgres://") && !base::StartsWith(url, "postgresql://")) {
    return SplitKeyValue(url);
  }
  size_t start = url.find("://") + 3;
  size_t end = url.find_first_of("/?", start);
  if (end == std::string::npos) end = url.size();
  std::string authority = url.substr(start, end - start);
  Connection c;
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string userinfo = authority.substr(0, at);
    size_t colon = userinfo.find(':');
    if (colon != std::string::npos) {
      c.password = Decoded(std::string_view(userinfo).substr(colon + 1));
      authority = userinfo.substr(0, colon) + authority.substr(at);
    }
  }
  std::string rest = url.substr(end);
  size_t q = rest.find('?');
  if (q != std::string::npos) {
    std::string kept;
    for (const std::string& pair : base::Split(std::string_view(rest).substr(q + 1), '&')) {
      if (pair.empty()) continue;
      size_t eq = pair.find('=');
      if (Decoded(std::string_view(pair).substr(0, eq)) == "password") {
        c.password = eq == std::string::npos ? "" : Decoded(std::string_view(pair).substr(eq + 1));
        continue;
      }
      if (!kept.empty()) kept += '&';
      kept += pair;
    }
    rest = rest.substr(0, q) + (kept.empty() ? "" : "?" + kept);
  }
  c.url = url.substr(0, start) + authority + rest;
  return c;
}

ToolResult RunTool(const base::Context& ctx, const std::string& program, const std::vector<std::string>& args,
                   const std::string& password) {
  ToolResult res;
  std::string path = FindOnPath(program);
  if (path.empty()) return res;

  // Everything the child needs is built before fork: between fork and exec it only makes system calls.
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = ToolEnvironment(password);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2] = {-1, -1};
  int failed[2] = {-1, -1};  // the child's exec error, if any; closed by a successful exec
  if (::pipe2(out, O_CLOEXEC) != 0) return res;
  if (::pipe2(failed, O_CLOEXEC) != 0) {
    CloseQuietly(out[0]);
    CloseQuietly(out[1]);
    return res;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::umask(077);
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    // Nothing else of the server's (sockets, files) reaches the tool.
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    ::execve(path.c_str(), argv.data(), envp.data());
    int e = errno;
    (void)!::write(failed[1], &e, sizeof e);
    ::_exit(127);
  }
  CloseQuietly(out[1]);
  CloseQuietly(failed[1]);
  if (pid < 0) {
    CloseQuietly(out[0]);
    CloseQuietly(failed[0]);
    return res;
  }
  ::setpgid(pid, pid);
  int exec_errno = 0;
  ssize_t n;
  do {
    n = ::read(failed[0], &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  CloseQuietly(failed[0]);
  auto reap = [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  if (n == static_cast<ssize_t>(sizeof exec_errno)) {
    CloseQuietly(out[0]);
    reap();
    return res;
  }
  res.started = true;

  bool killed = false;
  char buf[16384];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, 100);
    if (ready > 0) {
      ssize_t got = ::read(out[0], buf, sizeof buf);
      if (got == 0) break;
      if (got > 0) {
        if (res.output.size() < kMaxOutput) {
          res.output.append(buf, std::min(static_cast<size_t>(got), kMaxOutput - res.output.size()));
        }
      } else if (errno != EINTR && errno != EAGAIN) {
        break;
      }
    }
    if (!killed && ctx.Done()) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
  }
  CloseQuietly(out[0]);
  int status = reap();
  if (killed) throw base::ContextError(ctx.Err());
  res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return res;
}

}  // namespace mirevo::backup
