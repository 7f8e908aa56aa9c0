#include <gtest/gtest.h>

#include "internal/base/errors.h"
#include "internal/httpserver/spa.h"
#include "internal/httpserver/test_support.h"
#include "internal/testutil/http.h"

namespace mirevo::httpserver {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kIndex =
    "<!doctype html><html lang=\"en\"><title>Mirevo</title><div id=\"root\"></div></html>\n";
constexpr std::string_view kFavicon = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n";
constexpr std::string_view kScript = "console.log('mirevo client, build abc');\n";
constexpr std::string_view kStyle = "body{margin:0}\n";
constexpr std::string_view kFont = "wOF2\0\x01\x02binary\xff"sv;

const std::vector<base::EmbeddedFile>& Files() {
  static const std::vector<base::EmbeddedFile> files = {
      {"index.html", kIndex},         {"favicon.svg", kFavicon},    {"assets/app-abc.js", kScript},
      {"assets/app-abc.css", kStyle}, {"assets/font.woff2", kFont},
  };
  return files;
}

Response Get(const Handler& h, std::string method, std::string path, std::string range = "",
             std::string query = "") {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.raw_query = std::move(query);
  r.target = r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query);
  if (!range.empty()) r.headers.emplace("Range", range);
  return h(r);
}

std::string Size(std::string_view s) {
  return std::to_string(s.size());
}

TEST(SPAHandler, ServesFilesAndFallsBackToTheStartPage) {
  Handler h = SPAHandler(Files());
  const std::string html = "text/html; charset=utf-8";
  struct Case {
    std::string method, path;
    int status;
    std::string type;      // "" when not checked
    std::string body;      // for 200
    std::string location;  // for 301
  };
  const Case cases[] = {
      {"GET", "/", 200, html, std::string(kIndex), ""},
      {"GET", "", 200, html, std::string(kIndex), ""},
      // The client's own routes.
      {"GET", "/orders/123", 200, html, std::string(kIndex), ""},
      {"GET", "/orders/123/", 200, html, std::string(kIndex), ""},
      {"GET", "/assets/missing.js", 200, html, std::string(kIndex), ""},
      {"GET", "/assets/app-abc.js", 200, "text/javascript; charset=utf-8", std::string(kScript), ""},
      {"GET", "/assets/app-abc.css", 200, "text/css; charset=utf-8", std::string(kStyle), ""},
      {"GET", "/favicon.svg", 200, "image/svg+xml", std::string(kFavicon), ""},
      {"GET", "/assets/font.woff2", 200, "font/woff2", std::string(kFont), ""},
      {"GET", "//assets//app-abc.js", 200, "text/javascript; charset=utf-8", std::string(kScript), ""},
      // Every method alike.
      {"POST", "/assets/app-abc.js", 200, "text/javascript; charset=utf-8", std::string(kScript), ""},
      {"DELETE", "/orders", 200, html, std::string(kIndex), ""},
      // Climbing out of the tree stops at its root.
      {"GET", "/../../etc/passwd", 200, html, std::string(kIndex), ""},
      {"GET", "/assets/../../favicon.svg", 200, "image/svg+xml", std::string(kFavicon), ""},
      {"GET", "/../assets/app-abc.css", 200, "text/css; charset=utf-8", std::string(kStyle), ""},
      // Canonical names.
      {"GET", "/index.html", 301, "", "", "./"},
      {"GET", "/assets", 301, "", "", "assets/"},
      {"GET", "/favicon.svg/", 301, "", "", "../favicon.svg"},
      {"GET", "/assets/app-abc.js/", 301, "", "", "../app-abc.js"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.path);
    Response w = Get(h, tc.method, tc.path);
    EXPECT_EQ(w.status, tc.status);
    if (!tc.type.empty()) {
      EXPECT_EQ(w.Header("Content-Type"), tc.type);
    }
    if (tc.status == 200) {
      EXPECT_EQ(w.body, tc.body);
    }
    if (tc.status == 301) {
      EXPECT_EQ(w.Header("Location"), tc.location);
    }
    // Carried files have no time and no caching rules.
    EXPECT_EQ(w.Header("Last-Modified"), "");
    EXPECT_EQ(w.Header("Cache-Control"), "");
    EXPECT_EQ(w.Header("ETag"), "");
  }
}

TEST(SPAHandler, RedirectKeepsTheQuery) {
  Handler h = SPAHandler(Files());
  Response w = Get(h, "GET", "/assets", "", "v=2");
  EXPECT_EQ(w.status, 301);
  EXPECT_EQ(w.Header("Location"), "assets/?v=2");
  w = Get(h, "GET", "/index.html", "", "lang=ar");
  EXPECT_EQ(w.Header("Location"), "./?lang=ar");
}

TEST(SPAHandler, DirectoryWithoutIndexIsListed) {
  Handler h = SPAHandler(Files());
  Response w = Get(h, "GET", "/assets/");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.Header("Content-Type"), "text/html; charset=utf-8");
  for (const char* name : {"app-abc.js", "app-abc.css", "font.woff2"}) {
    EXPECT_NE(w.body.find("<a href=\"" + std::string(name) + "\">" + name + "</a>"), std::string::npos)
        << w.body;
  }
  EXPECT_EQ(w.body.find("Mirevo"), std::string::npos);  // not the start page

  // The root has an index: it is served, not listed.
  w = Get(h, "GET", "/");
  EXPECT_EQ(w.body, kIndex);
}

TEST(SPAHandler, ByteRanges) {
  Handler h = SPAHandler(Files());
  const std::string script(kScript);
  const std::string n = Size(kScript);
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  };
  const Case cases[] = {
      {"bytes=0-9", 206, "bytes 0-9/" + n, script.substr(0, 10)},
      {"bytes=5-", 206, "bytes 5-" + std::to_string(script.size() - 1) + "/" + n, script.substr(5)},
      {"bytes=-4", 206,
       "bytes " + std::to_string(script.size() - 4) + "-" + std::to_string(script.size() - 1) + "/" + n,
       script.substr(script.size() - 4)},
      // An end past the file is cut to it.
      {"bytes=3-100000", 206, "bytes 3-" + std::to_string(script.size() - 1) + "/" + n, script.substr(3)},
      {"bytes=" + n + "-", 416, "bytes */" + n, ""},
      {"bytes=100000-100010", 416, "bytes */" + n, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.range);
    Response w = Get(h, "GET", "/assets/app-abc.js", tc.range);
    EXPECT_EQ(w.status, tc.status);
    EXPECT_EQ(w.Header("Content-Range"), tc.content_range);
    if (tc.status == 206) {
      EXPECT_EQ(w.body, tc.body);
      EXPECT_EQ(w.Header("Content-Type"), "text/javascript; charset=utf-8");
    }
  }
  // Not a byte range: the whole file.
  Response w = Get(h, "GET", "/assets/app-abc.js", "lines=1-2");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, script);
  EXPECT_EQ(w.Header("Accept-Ranges"), "bytes");
  // The start page of a client route honours ranges too.
  w = Get(h, "GET", "/orders/9", "bytes=0-8");
  EXPECT_EQ(w.status, 206);
  EXPECT_EQ(w.body, kIndex.substr(0, 9));
}

TEST(SPAHandler, RefusesATreeWithoutIndex) {
  std::vector<base::EmbeddedFile> no_index = {{"favicon.svg", kFavicon}, {"assets/index.html", kIndex}};
  EXPECT_THROW(SPAHandler(no_index), base::Error);
  EXPECT_THROW(SPAHandler({}), base::Error);
  EXPECT_NO_THROW(SPAHandler({{"index.html", kIndex}}));
}

// Over the real server: escapes in the request line are decoded before the name is cleaned.
TEST(SPAHandler, OverTheServer) {
  testing::TestServer srv(SPAHandler(Files()));
  struct Case {
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"/%2e%2e/%2e%2e/etc/passwd", std::string(kIndex)},
      {"/assets/%2e%2e/%2e%2e/%2e%2e/favicon.svg", std::string(kFavicon)},
      {"/%2e%2e%2fassets%2fapp-abc.css", std::string(kStyle)},
      {"/assets/app%2Dabc.js", std::string(kScript)},
      {"/orders/123?tab=items", std::string(kIndex)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.path);
    auto res = testutil::Get(srv.URL(tc.path));
    EXPECT_EQ(res.error, "");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, tc.body);
  }

  testutil::HTTPRequest head;
  head.method = "HEAD";
  head.url = srv.URL("/assets/app-abc.js");
  auto res = testutil::Do(head);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("content-length"), Size(kScript));
  EXPECT_EQ(res.Header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(res.body, "");

  res = testutil::Get(srv.URL("/assets/app-abc.js"), {{"Range", "bytes=-4"}});
  EXPECT_EQ(res.status, 206);
  EXPECT_EQ(res.body, kScript.substr(kScript.size() - 4));
  EXPECT_EQ(res.Header("content-length"), "4");
  EXPECT_EQ(res.Header("last-modified"), "");
  EXPECT_EQ(res.Header("cache-control"), "");

  res = testutil::Get(srv.URL("/index.html"));
  EXPECT_EQ(res.status, 301);
  EXPECT_EQ(res.Header("location"), "./");
}

}  // namespace
}  // namespace mirevo::httpserver
