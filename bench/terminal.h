// What the HTTP benchmarks share: one keep-alive connection per terminal, signed in by its cookies,
// and the percentiles of the times it took.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Wraps one libcurl easy handle that is reused from call to call, which is what keeps the
// connection open. The constructor sets what stays the same, Call sets what varies and leaves the
// answer in body, and IdOf reads the id from there. A Terminal serves one thread at a time, and
// body lasts only until the next Call.
struct Terminal {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  std::string body;

  Terminal(const std::string& session, const std::string& csrf) {
    curl = curl_easy_init();
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, ("X-CSRF-Token: " + csrf).c_str());
    std::string cookie = "mrv_session=" + session + "; mrv_csrf=" + csrf;
    curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
          static_cast<std::string*>(out)->append(p, s * n);
          return s * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  }
  ~Terminal() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
  // The handle holds the address of body, and the destructor frees both pointers, so a copy would
  // break either.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The status, or 0 when the request failed.
  long Call(const char* method, const std::string& url, const std::string* payload,
            const std::string& key = "") {
    body.clear();
    curl_slist* sent = headers;
    curl_slist* own = nullptr;
    if (!key.empty()) {
      // The key goes on a copy of the list; appended to the shared one, it would be sent with
      // later calls too.
      for (curl_slist* h = headers; h; h = h->next) own = curl_slist_append(own, h->data);
      own = curl_slist_append(own, ("Idempotency-Key: " + key).c_str());
      sent = own;
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, sent);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    if (payload) {
      // libcurl does not copy these bytes, so the payload must live until the transfer ends.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload->c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload->size()));
    } else {
      // Undoes the POST mode that an earlier call left on the handle.
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    }
    CURLcode done = curl_easy_perform(curl);
    if (own) {
      // Restored before the copy is freed, so the handle keeps no dangling pointer.
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_slist_free_all(own);
    }
    if (done != CURLE_OK) return 0;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
};

inline double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. For 50 samples 0.99 gives 49.5,
// hence index 49, the largest.
inline double Pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

// The value of "id" in the answer's data.
inline std::string IdOf(const std::string& body) {
  // Finds the first string id in the text; a numeric one does not match and gives "".
  size_t at = body.find("\"id\":\"");
  if (at == std::string::npos) return "";
  at += 6;
  return body.substr(at, body.find('"', at) - at);
}

}  // namespace bench
