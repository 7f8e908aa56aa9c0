// Test helpers that drive the real server: a blocking HTTP client and a child process of the binary.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mirevo::testutil {

struct HTTPResponse {
  long status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string error;  // transport failure, empty on success
  std::string Header(const std::string& lower_name) const;
  std::vector<std::string> Headers(const std::string& lower_name) const;
};

struct HTTPRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool has_body = false;
  std::chrono::milliseconds timeout{30000};
};

HTTPResponse Do(const HTTPRequest& req);
HTTPResponse Get(const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {});
HTTPResponse Send(const std::string& method, const std::string& url, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> headers = {});

// Reads a streamed answer (server-sent events) on a thread of its own until stopped.
class StreamReader {
 public:
  StreamReader(std::string url, std::vector<std::pair<std::string, std::string>> headers);
  ~StreamReader();
  // Everything received so far.
  std::string Text() const;
  // Waits until the received text holds `needle` at least `count` times; false on timeout.
  bool WaitFor(const std::string& needle, size_t count, std::chrono::milliseconds limit) const;
  // Waits for the server to end the answer; false on timeout.
  bool WaitEnd(std::chrono::milliseconds limit) const;
  long Status() const;
  void Stop();

  struct State;

 private:
  std::shared_ptr<State> st_;
};

// The first of `count` consecutive TCP ports on 127.0.0.1 that were free a moment ago, for a server
// that cannot be given port 0 (PostgreSQL). They lie outside the range the system hands out, and no
// other test process gets them from here while this one runs, so a concurrent test cannot take them.
int ReservePorts(int count = 1);

// The server binary run as a child process with the given environment (added to a clean one holding
// only PATH and HOME), its standard output and error captured.
class ServerProcess {
 public:
  // run_as: a user to switch to in the child when started as root ("" keeps the current user).
  ServerProcess(std::string binary, std::map<std::string, std::string> env, std::string work_dir,
                std::string run_as = "");
  ~ServerProcess();

  // Waits until GET base_url/healthz answers 200; false when the process ended first or time ran out.
  bool WaitHealthy(const std::string& base_url, std::chrono::seconds limit = std::chrono::seconds(60));
  // The base URL ("http://host:port") of the address the server's log says it bound, whatever port was
  // configured (0, or a busy one it fell back from); "" when the process ended first or time ran out.
  std::string WaitListening(std::chrono::seconds limit = std::chrono::seconds(60));
  // WaitListening, then WaitHealthy on that address; its base URL, or "".
  std::string WaitServing(std::chrono::seconds limit = std::chrono::seconds(60));
  void Signal(int sig);
  // Waits for the exit status; -1 on timeout (the process is then killed).
  int Wait(std::chrono::seconds limit = std::chrono::seconds(30));
  bool Running();
  std::string Stdout() const;
  std::string Stderr() const;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_path_, err_path_;
};

// The path of the mirevo binary under test.
std::string ServerBinary();

}  // namespace mirevo::testutil
