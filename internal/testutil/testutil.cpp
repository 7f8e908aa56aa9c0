#include "internal/testutil/testutil.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace mirevo::testutil {

std::string AdminURL() {
  const char* url = std::getenv("MRV_TEST_DATABASE_URL");
  if (!url || !*url) {
    throw std::runtime_error("MRV_TEST_DATABASE_URL is not set; run the tests through ./scripts/test");
  }
  return url;
}

std::string URLWithDatabase(const std::string& url, const std::string& database) {
  size_t scheme = url.find("://");
  size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  size_t query = url.find('?');
  std::string head = url.substr(0, path == std::string::npos ? std::min(query, url.size()) : path);
  std::string tail = query == std::string::npos ? "" : url.substr(query);
  return head + "/" + database + tail;
}

TempDatabase::TempDatabase(std::string_view prefix) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  name_ = std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
          std::to_string(rd() % 1000000);
  auto admin = db::Conn::Open(base::Context(), AdminURL());
  admin->Exec(base::Context(), "CREATE DATABASE " + name_);
  url_ = URLWithDatabase(AdminURL(), name_);
}

TempDatabase::~TempDatabase() {
  try {
    auto admin = db::Conn::Open(base::Context(), AdminURL());
    admin->Exec(base::Context(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (...) {
    // Leftovers go with the throwaway server.
  }
}

std::unique_ptr<db::Conn> TempDatabase::Connect() const {
  return db::Conn::Open(base::Context(), url_);
}

}  // namespace mirevo::testutil
