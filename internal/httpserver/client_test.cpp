// The browser client the program carries, as its build left it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <string_view>

#include "internal/httpserver/spa.h"

namespace mirevo::httpserver {
namespace {

using namespace std::string_view_literals;

std::string Gunzip(std::string_view data) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "(not a whole gzip stream)";
}

// The client this program carries: the build made both forms of the start page and of its scripts, each
// smaller than its file, and the gzip forms decode to their files (the client's own tests decode the
// brotli forms).
TEST(SPAHandler, CarriedClientForms) {
  std::map<std::string, std::string_view> files;
  for (const auto& f : ClientFiles()) files[std::string(f.name)] = f.data;
  size_t checked = 0;
  for (const auto& [name, data] : files) {
    for (std::string_view suffix : {".br"sv, ".gz"sv}) {
      if (name.size() <= suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      auto plain = files.find(name.substr(0, name.size() - suffix.size()));
      if (plain == files.end()) continue;
      SCOPED_TRACE(name);
      EXPECT_LT(data.size(), plain->second.size());
      if (suffix == ".gz") {
        EXPECT_EQ(Gunzip(data), plain->second);
      }
      ++checked;
    }
  }
  EXPECT_TRUE(files.count("index.html.br") && files.count("index.html.gz"));
  size_t scripts = 0;
  for (const auto& [name, data] : files) {
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0) {
      EXPECT_TRUE(files.count(name + ".br") && files.count(name + ".gz")) << name;
      ++scripts;
    }
  }
  EXPECT_GT(scripts, 0u);
  EXPECT_GE(checked, 2 * (scripts + 1));
}

}  // namespace
}  // namespace mirevo::httpserver
