/*
 * Talks HTTP through libcurl and runs the server binary as a child process for tests. Do performs
 * one blocking request and collects the answer through callbacks; StreamReader instead keeps a
 * transfer open on a thread and shares what arrives through a State guarded by a mutex.
 * ServerProcess forks the binary with its output going to files, and the waiting methods poll
 * those files, the process and /healthz to learn where it listens and whether it serves. Running
 * is the central check there, since it also collects the exit status. ReservePorts hands out ports
 * by probing them and then claiming them between processes.
 */
#include "internal/testutil/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace mirevo::testutil {

namespace {

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  // libcurl aborts the transfer when a write or header callback returns a count other than the one
  // it was given.
  return size * n;
}

// Called once per header line. The status line and the blank last line hold no header to keep;
// names are lower-cased so that lookups need one spelling only.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* res = static_cast<HTTPResponse*>(user);
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) res->headers.clear();  // a new response (after 100 Continue)
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    // A multimap keeps repeated headers, such as several Set-Cookie lines, as separate entries.
    res->headers.emplace(name, value);
  }
  return size * n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// The lookup is exact, so the name must be given in lower case. Of repeated headers this yields
// the first received.
std::string HTTPResponse::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

std::vector<std::string> HTTPResponse::Headers(const std::string& name) const {
  std::vector<std::string> out;
  auto range = headers.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

HTTPResponse Do(const HTTPRequest& req) {
  // A function-local static is initialised once even when several threads make their first request
  // together.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
  HTTPResponse res;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  // Without NOBODY, libcurl would wait for the body that the headers of a HEAD answer may
  // announce.
  if (req.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (req.has_body || !req.body.empty()) {
    // libcurl does not copy POSTFIELDS; req outlives the transfer, so the pointer stays valid. The
    // explicit size lets a body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  curl_slist* headers = nullptr;
  // A name with nothing after the colon removes libcurl's own header, so larger bodies are not
  // held back waiting for 100 Continue.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& [k, v] : req.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &res.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &res);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  // Keeps libcurl from using signals for timeouts, which would not suit requests made from several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) res.error = curl_easy_strerror(rc);
  // Stays 0 when no answer came, so a check for 200 also covers transport failures.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &res.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return res;
}

HTTPResponse Get(const std::string& url, std::vector<std::pair<std::string, std::string>> headers) {
  HTTPRequest req;
  req.url = url;
  req.headers = std::move(headers);
  return Do(req);
}

HTTPResponse Send(const std::string& method, const std::string& url, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> headers) {
  HTTPRequest req;
  req.method = method;
  req.url = url;
  req.body = body;
  req.has_body = true;
  req.headers = std::move(headers);
  return Do(req);
}

// Shared by the reader's thread and the test's thread. The mutex guards text, ended and status;
// stop is atomic because the progress callback reads it without the lock.
struct StreamReader::State {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::string text;
  bool ended = false;
  long status = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
};

namespace {

size_t OnStream(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<StreamReader::State*>(user);
  std::lock_guard<std::mutex> lock(st->mu);
  st->text.append(data, size * n);
  st->cv.notify_all();
  return size * n;
}

// A nonzero result makes libcurl abort the transfer. This is how Stop gets through to a stream on
// which no data arrives; libcurl calls it about once a second when idle.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<StreamReader::State*>(user)->stop ? 1 : 0;
}

}  // namespace

StreamReader::StreamReader(std::string url, std::vector<std::pair<std::string, std::string>> headers)
    : st_(std::make_shared<State>()) {
  auto st = st_;
  // The lambda holds its own reference to the State, so the pointers given to libcurl stay valid
  // for the whole transfer.
  st->thread = std::thread([st, url = std::move(url), headers = std::move(headers)] {
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnStream);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, st.get());
    // libcurl calls the progress function only when NOPROGRESS is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, st.get());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    // Status and ended change under one lock, so whoever sees the end also sees the final status.
    // Until then Status returns 0, even while text is arriving.
    std::lock_guard<std::mutex> lock(st->mu);
    st->status = status;
    st->ended = true;
    st->cv.notify_all();
  });
}

StreamReader::~StreamReader() {
  Stop();
}

void StreamReader::Stop() {
  st_->stop = true;
  // Once joined the thread is no longer joinable, so the destructor may call this again after an
  // explicit Stop. Without the join, destroying the thread object would terminate the program.
  if (st_->thread.joinable()) st_->thread.join();
}

std::string StreamReader::Text() const {
  std::lock_guard<std::mutex> lock(st_->mu);
  return st_->text;
}

long StreamReader::Status() const {
  std::lock_guard<std::mutex> lock(st_->mu);
  return st_->status;
}

bool StreamReader::WaitFor(const std::string& needle, size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(st_->mu);
  // Checked before the first wait, so text that came earlier counts. Each search resumes one
  // character further on, so overlaps count: "aa" is found twice in "aaa". The end of the stream
  // does not cut the wait short.
  return st_->cv.wait_for(lock, limit, [&] {
    size_t found = 0;
    for (size_t pos = st_->text.find(needle); pos != std::string::npos;
         pos = st_->text.find(needle, pos + 1)) {
      ++found;
    }
    return found >= count;
  });
}

bool StreamReader::WaitEnd(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(st_->mu);
  return st_->cv.wait_for(lock, limit, [&] { return st_->ended; });
}

namespace {

// Whether a listener could be opened on 127.0.0.1:port just now (SO_REUSEADDR, as servers set it).
bool CanListen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Without this option, a port with old connections in TIME_WAIT would look taken.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

// A claim on a port among test processes: an abstract socket name is unique on the machine, needs no
// file that root and the test user would both have to write, and goes when its process ends.
bool Claim(int port) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string name = "mirevo-test-port-" + std::to_string(port);
  // The zero byte left at sun_path[0] is what makes the name abstract. It is not null-terminated,
  // so the length must be exact: for port 10000 the name has 22 characters, giving the offset plus
  // 23.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  // Fails while any process holds the name, this one included, so a later call here does not get
  // the same port again.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // held open for the rest of the process
}

// The ports to reserve from: below the range the system hands out for port 0 and outgoing connections
// (so no connection of this or another program lands on one), else above it.
std::pair<int, int> ReservableRange() {
  // Used as they stand when the file cannot be opened.
  int low = 32768, high = 60999;
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  in >> low >> high;
  // A low end of 32768 gives 10000 to 32767. The limit of 12000 leaves at least 2001 ports; below
  // it the range starts after the high end.
  if (low - 1 >= 12000) return {10000, low - 1};
  return {high + 1, 65535};
}

}  // namespace

int ReservePorts(int count) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  auto [first, last] = ReservableRange();
  int span = last - first + 1 - count;
  if (span <= 0) throw std::runtime_error("no range of ports to reserve from");
  // A random start, wrapping round, keeps test processes that run together from all probing the
  // same ports first.
  int start = static_cast<int>(std::random_device{}() % static_cast<unsigned>(span));
  for (int i = 0; i < span; ++i) {
    int base = first + (start + i) % span;
    bool ok = true;
    for (int p = base; p < base + count && ok; ++p) ok = CanListen(p);
    // Claimed only when all are free: a port claimed here and left unused costs nothing.
    for (int p = base; p < base + count && ok; ++p) ok = Claim(p);
    if (ok) return base;
  }
  throw std::runtime_error("no free run of " + std::to_string(count) + " ports to reserve");
}

std::string ServerBinary() {
  const char* path = std::getenv("MRV_SERVER_BINARY");
  // The environment wins over the built-in default, and a variable set to nothing counts as unset.
  if (path && *path) return path;
#ifdef MRV_SERVER_BINARY_DEFAULT
  return MRV_SERVER_BINARY_DEFAULT;
#else
  throw std::runtime_error("MRV_SERVER_BINARY is not set");
#endif
}

ServerProcess::ServerProcess(std::string binary, std::map<std::string, std::string> env, std::string work_dir,
                             std::string run_as) {
  static int counter = 0;
  // Process id and counter keep the logs of several servers in one directory apart, so a restart
  // does not overwrite the earlier output.
  std::string stem = work_dir + "/server-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  out_path_ = stem + ".out";
  err_path_ = stem + ".err";
  if (!env.count("PATH")) env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  if (!env.count("HOME")) env["HOME"] = work_dir;
  std::vector<std::string> env_strings;
  // Built before the fork and alive until execve, because envp below points into these strings.
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Opened before the user switch, so run_as needs no right to create files in the directory.
    int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!run_as.empty() && ::geteuid() == 0) {
      passwd* pw = ::getpwnam(run_as.c_str());
      // Groups come first: after setuid the process would no longer have the right to change them.
      // Exit status 126 means the switch failed, 127 that the directory or the binary could not be
      // used.
      if (!pw || ::initgroups(run_as.c_str(), pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 ||
          ::setuid(pw->pw_uid) != 0) {
        ::_exit(126);
      }
    }
    if (::chdir(work_dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {binary.data(), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
}

ServerProcess::~ServerProcess() {
  if (!Running()) return;
  // Stopped as its operator would stop it: one killed outright (a test that failed part way) would
  // leave its embedded PostgreSQL running for good. Wait kills it past the limit.
  ::kill(pid_, SIGTERM);
  Wait(std::chrono::seconds(30));
}

bool ServerProcess::Running() {
  // A status can be collected from the kernel only once, so it is kept in status_, where -1 means
  // none yet.
  if (pid_ <= 0 || status_ != -1) return false;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // An end by signal is mapped as shells do it: SIGTERM, 15, becomes 143.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

bool ServerProcess::WaitHealthy(const std::string& base_url, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (!Running()) return false;
    HTTPRequest req;
    req.url = base_url + "/healthz";
    // A short limit per try, so one hanging request does not use up the whole wait.
    req.timeout = std::chrono::milliseconds(1000);
    if (Do(req).status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string ServerProcess::WaitListening(std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // Read before checking for an end, so that a process that listened and then ended is told apart.
    std::string err = Stderr();
    // Either line form: `INFO http listening addr=H:P` or `msg="http listening" addr=H:P`.
    size_t at = err.find("http listening");
    // Looks for the line's end as well, since the server may have written only part of it so far.
    size_t end = at == std::string::npos ? at : err.find('\n', at);
    if (end != std::string::npos) {
      std::string line = err.substr(at, end - at);
      size_t addr = line.find(" addr=");
      // The last colon, because an IPv6 host has colons of its own: " addr=[::]:8080" splits into
      // "[::]" and "8080".
      size_t colon = line.rfind(':');
      if (addr != std::string::npos && colon != std::string::npos && colon > addr) {
        std::string host = line.substr(addr + 6, colon - addr - 6);
        std::string port = line.substr(colon + 1, line.find(' ', colon) - colon - 1);
        // A wildcard is an address to bind, not one to connect to, so loopback of the same family
        // takes its place.
        if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
        if (host == "[::]") host = "[::1]";
        return "http://" + host + ":" + port;
      }
    }
    if (!Running()) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

std::string ServerProcess::WaitServing(std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::string base = WaitListening(limit);
  if (base.empty()) return "";
  auto left = std::chrono::duration_cast<std::chrono::seconds>(until - std::chrono::steady_clock::now());
  // Both waits share one limit. If listening took 59.5 of 60 seconds, the rest rounds down to 0
  // and is raised to 1, so the health check still gets a try.
  return WaitHealthy(base, std::max(left, std::chrono::seconds(1))) ? base : "";
}

void ServerProcess::Signal(int sig) {
  // Once the child has been collected its id may belong to another process, so nothing is sent
  // then.
  if (Running()) ::kill(pid_, sig);
}

int ServerProcess::Wait(std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
      status_ = -1;
      // Marks the killed child as collected, so Running returns false and later calls to Wait
      // return -1 at once.
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

// Output goes to a file, so it can be read while the server runs and also after it ended.
std::string ServerProcess::Stdout() const {
  return ReadFile(out_path_);
}
std::string ServerProcess::Stderr() const {
  return ReadFile(err_path_);
}

}  // namespace mirevo::testutil
