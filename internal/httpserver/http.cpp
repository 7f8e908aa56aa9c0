/*
 * Turns raw request text into the values handlers ask for, keeps a response's header list, and
 * runs the queue behind a streamed answer. Query text is split first and decoded second, so an
 * escaped separator stays part of its value. In a stream, producers add pieces through Send or
 * Offer, which wake the server core; the core takes what waits with TakePending, reports it with
 * Sent and closes with Finish. One mutex guards that state, and wakers and end callbacks run after
 * it is released, so they may call back into the stream.
 */
#include "internal/httpserver/http.h"

#include <algorithm>
#include <cstdint>

#include "internal/base/strings.h"

namespace mirevo::httpserver {

// Orders by bytes with A to Z folded, then by length: "Cookie" and "cookie" are one key, and
// "Accept" sorts before "Accept-Language".
bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
  // Compared in place: this runs for every header of every request.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up sort after ASCII whether or not plain char is signed.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> Unescape(std::string_view text, bool plus_as_space) {
  std::string out;
  // Decoding never lengthens the text, so this one reservation is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: for "%4" i + 2 is 2 and the size is 2, so it is
      // malformed, while "%41" with size 3 goes on.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%26" this is 2 * 16 + 6 = 38, the character '&'.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_as_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

Query Query::Parse(std::string_view raw) {
  Query q;
  if (raw.empty()) return q;
  for (const std::string& pair : base::Split(raw, '&')) {
    if (pair.empty() || pair.find(';') != std::string::npos) continue;
    size_t eq = pair.find('=');
    // Without a '=' eq is npos and the whole pair becomes the key, so "flag" is present with an
    // empty value.
    std::string_view key = std::string_view(pair).substr(0, eq);
    std::string_view value =
        eq == std::string::npos ? std::string_view() : std::string_view(pair).substr(eq + 1);
    auto k = Unescape(key, true);
    auto v = Unescape(value, true);
    if (!k || !v) continue;
    // Repeated keys gather in the order sent; Get relies on this to return the first.
    q.values_[*k].push_back(*v);
  }
  return q;
}

std::string Query::Get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.empty()) return "";
  return it->second.front();
}

bool Query::Has(std::string_view key) const {
  return values_.find(key) != values_.end();
}

// The pointer leads into values_, so it must not outlive the Query; null means the key is absent.
const std::vector<std::string>* Query::All(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::string Request::Header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? "" : it->second;
}

std::string Request::Param(std::string_view name) const {
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

std::optional<std::string> Request::Cookie(std::string_view name) const {
  // Several Cookie headers are searched in the order they were inserted, and the first match among
  // them all wins.
  auto range = headers.equal_range("Cookie");
  for (auto it = range.first; it != range.second; ++it) {
    for (const std::string& part : base::Split(it->second, ';')) {
      std::string_view p = TrimSpace(part);
      size_t eq = p.find('=');
      if (eq == std::string_view::npos) continue;
      if (TrimSpace(p.substr(0, eq)) != name) continue;
      std::string_view value = TrimSpace(p.substr(eq + 1));
      // Strips one pair of quotes; the size check keeps a lone quote from counting as both ends.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::string Request::ClientIP() const {
  auto hp = base::SplitHostPort(remote_addr);
  // An address that does not split into host and port is returned whole.
  return hp ? hp->host : remote_addr;
}

Stream::Stream(std::chrono::steady_clock::duration heartbeat_every, std::string heartbeat)
    : heartbeat_every_(heartbeat_every), heartbeat_(std::move(heartbeat)) {}

bool Stream::Send(std::string data) {
  // No queue can reach SIZE_MAX pieces, so only an ended stream refuses here.
  return Offer(std::move(data), SIZE_MAX);
}

bool Stream::Offer(std::string data, size_t capacity) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Checked under the same lock as the push, so producers racing each other cannot overshoot:
    // with capacity 4, one piece waiting and three in flight, 4 >= 4 refuses.
    if (ended_ || pending_.size() + in_flight_ >= capacity) return false;
    pending_.push_back(std::move(data));
    wake = wake_;
  }
  // This calls a copy, so a waker may still run shortly after Finish has cleared wake_.
  if (wake) wake();
  return true;
}

// Only stops new data: pieces already queued stay for TakePending, and the OnEnd callbacks wait
// for Finish.
void Stream::End() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (ended_) return;
    ended_ = true;
    wake = wake_;
  }
  if (wake) wake();
}

bool Stream::Ended() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

void Stream::OnEnd(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The test is finished_, not ended_: between End and Finish the callback is still queued.
    // After Finish it runs at once, on the caller's thread.
    if (!finished_) {
      on_end_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void Stream::SetWaker(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mu_);
  wake_ = std::move(wake);
}

std::string Stream::TakePending() {
  std::deque<std::string> taken;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapped out so that the joining below does not hold up producers.
    taken.swap(pending_);
    in_flight_ += taken.size();
  }
  std::string out;
  for (auto& piece : taken) out += piece;
  return out;
}

void Stream::Sent() {
  std::lock_guard<std::mutex> lock(mu_);
  // Clears the whole count, not one batch, so everything taken so far must be dealt with before
  // this call.
  in_flight_ = 0;
}

void Stream::Finish() {
  std::vector<std::function<void()>> callbacks;
  std::deque<std::string> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A second call returns here, so the callbacks run only once.
    if (finished_) return;
    ended_ = true;
    finished_ = true;
    wake_ = nullptr;
    // Moved to a local so that the dropped pieces are freed after the lock is released.
    dropped.swap(pending_);
    in_flight_ = 0;
    callbacks.swap(on_end_);
  }
  for (auto& fn : callbacks) fn();
}

// Replaces the value of the first match and keeps the name's earlier spelling; a new name goes to
// the end.
void Response::SetHeader(const std::string& name, std::string value) {
  for (auto& [k, v] : headers) {
    if (base::EqualFold(k, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(name, std::move(value));
}

// Does not look for an existing name, as headers that may repeat, such as Set-Cookie, need.
void Response::AddHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::EqualFold(k, name)) return v;
  }
  return "";
}

}  // namespace mirevo::httpserver
