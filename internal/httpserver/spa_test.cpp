/*
 * Exercises the handler that SPAHandler returns, mostly by calling it directly with hand-built
 * requests from Get and GetWith. Two tests go through a running TestServer instead, to cover what
 * the handler alone cannot show: decoding of escapes, lengths on the wire and answers without a
 * body. Files holds a plain tree, and CompressedFiles adds precompressed forms beside some of its
 * entries. Expected bodies are compared with the same constants the trees are built from, so a
 * mismatch shows which file or form was sent.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "internal/base/errors.h"
#include "internal/httpserver/spa.h"
#include "internal/httpserver/test_support.h"
#include "internal/testutil/http.h"

namespace mirevo::httpserver {
namespace {

using namespace std::string_view_literals;

// The title text also serves as a marker: the listing test looks for it to make sure the start
// page was not sent.
constexpr std::string_view kIndex =
    "<!doctype html><html lang=\"en\"><title>Mirevo</title><div id=\"root\"></div></html>\n";
constexpr std::string_view kFavicon = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n";
constexpr std::string_view kScript = "console.log('mirevo client, build abc');\n";
constexpr std::string_view kStyle = "body{margin:0}\n";
// The sv suffix keeps the bytes after the embedded NUL; built from a plain literal, the view would
// end there. The case thus shows that binary content is served in full.
constexpr std::string_view kFont = "wOF2\0\x01\x02binary\xff"sv;

// The root has an index and "assets" has none, which gives the tests both kinds of directory. The
// list is static, so the returned reference stays valid.
const std::vector<base::EmbeddedFile>& Files() {
  static const std::vector<base::EmbeddedFile> files = {
      {"index.html", kIndex},         {"favicon.svg", kFavicon},    {"assets/app-abc.js", kScript},
      {"assets/app-abc.css", kStyle}, {"assets/font.woff2", kFont},
  };
  return files;
}

// The path reaches the handler exactly as given, with no decoding, so cases can use an empty path
// or doubled slashes. The Range header is added only when a value is given.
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

// Covers the three outcomes of a path: a known file, the start page for an unknown name, and a
// redirect for a known name in a non-canonical spelling.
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
  // A missing file inside a real folder also gets the start page with status 200, not a 404.
  // "/../../etc/passwd" cleans to "/etc/passwd", which the tree does not know, so it ends the same
  // way. "/assets/../../favicon.svg" cleans to a known file and is served.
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
    // Locations are relative to the requested path, so "/assets/app-abc.js/" expects
    // "../app-abc.js" and not an absolute path.
    if (tc.status == 301) {
      EXPECT_EQ(w.Header("Location"), tc.location);
    }
    // Carried files have no time.
    EXPECT_EQ(w.Header("Last-Modified"), "");
  }
}

// The query is joined to the relative location after its closing slash, so "/assets" with "v=2"
// leads to "assets/?v=2".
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
  // These names hold only characters that escaping leaves alone, so the link target and the shown
  // text can be compared as the same string.
  for (const char* name : {"app-abc.js", "app-abc.css", "font.woff2"}) {
    EXPECT_NE(w.body.find("<a href=\"" + std::string(name) + "\">" + name + "</a>"), std::string::npos)
        << w.body;
  }
  EXPECT_EQ(w.body.find("Mirevo"), std::string::npos);  // not the start page

  // The root has an index: it is served, not listed.
  w = Get(h, "GET", "/");
  EXPECT_EQ(w.body, kIndex);
}

// The script is 41 bytes long, so "bytes=-4" expects "bytes 37-40/41". A start of 41 is the first
// position past the end and must give 416, while an end past the file is merely cut.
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
    // A 416 carries a short message of its own as the body, so only partial answers have their
    // body and type compared.
    if (tc.status == 206) {
      EXPECT_EQ(w.body, tc.body);
      EXPECT_EQ(w.Header("Content-Type"), "text/javascript; charset=utf-8");
    }
  }
  // Not a byte range: the whole file.
  Response w = Get(h, "GET", "/assets/app-abc.js", "lines=1-2");
  // Without the "bytes=" prefix the header is ignored and not refused, hence 200 and not 416.
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, script);
  EXPECT_EQ(w.Header("Accept-Ranges"), "bytes");
  // The start page of a client route honours ranges too.
  w = Get(h, "GET", "/orders/9", "bytes=0-8");
  // Both ends are inclusive, so 0-8 is nine bytes. The unknown route is swapped for the index
  // before the range is applied.
  EXPECT_EQ(w.status, 206);
  EXPECT_EQ(w.body, kIndex.substr(0, 9));
}

TEST(SPAHandler, RefusesATreeWithoutIndex) {
  // An index inside a subfolder does not count; it must lie at the root. The empty list below
  // fails for the same reason, although its tree still has a root directory.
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
  // An escaped slash separates folders once decoded: "/%2e%2e%2fassets%2fapp-abc.css" arrives as
  // "/../assets/app-abc.css" and cleans to the stylesheet. The last case shows that the query
  // takes no part in the lookup.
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

  // The handler fills the body for HEAD as it does for GET. The server has to hold it back and
  // still announce the full length.
  testutil::HTTPRequest head;
  head.method = "HEAD";
  head.url = srv.URL("/assets/app-abc.js");
  auto res = testutil::Do(head);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("content-length"), Size(kScript));
  EXPECT_EQ(res.Header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(res.body, "");

  // The length must be that of the part sent, 4, and not that of the whole file.
  res = testutil::Get(srv.URL("/assets/app-abc.js"), {{"Range", "bytes=-4"}});
  EXPECT_EQ(res.status, 206);
  EXPECT_EQ(res.body, kScript.substr(kScript.size() - 4));
  EXPECT_EQ(res.Header("content-length"), "4");
  EXPECT_EQ(res.Header("last-modified"), "");

  // The check needs the 301 itself, so the test client must not follow the redirect.
  res = testutil::Get(srv.URL("/index.html"));
  EXPECT_EQ(res.status, 301);
  EXPECT_EQ(res.Header("location"), "./");
}

// The build's compressed forms of a file ("x.br", "x.gz" beside "x"): distinct bytes here, so the test
// sees which form went out.
constexpr std::string_view kScriptBr = "BR(console.log)";
constexpr std::string_view kScriptGz = "GZ(console.log)";
constexpr std::string_view kIndexBr = "BR(index)";
constexpr std::string_view kIndexGz = "GZ(index)";

// Each entry sets up a different case: both forms, one form, no form, and a ".gz" name without a
// base file. The handler pairs them by name alone and does not look at the content.
const std::vector<base::EmbeddedFile>& CompressedFiles() {
  static const std::vector<base::EmbeddedFile> files = {
      {"index.html", kIndex},
      {"index.html.br", kIndexBr},
      {"index.html.gz", kIndexGz},
      {"favicon.svg", kFavicon},
      {"assets/app-abc.js", kScript},
      {"assets/app-abc.js.br", kScriptBr},
      {"assets/app-abc.js.gz", kScriptGz},
      {"assets/font.woff2", kFont},
      // Only a gzip form (the build leaves out a form that is not smaller).
      {"assets/app-abc.css", kStyle},
      {"assets/app-abc.css.gz", "GZ(body)"},
      // A ".gz" with no file of its own name is a file like any other.
      {"assets/data.gz", "raw"},
  };
  return files;
}

// Unlike Get, this passes a header on even when its value is empty. The handler treats an empty
// Accept-Encoding or If-None-Match like a missing one, so tables can use "" for "not sent".
Response GetWith(const Handler& h, std::string method, std::string path,
                 std::vector<std::pair<std::string, std::string>> headers) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.target = r.path;
  for (auto& [k, v] : headers) r.headers.emplace(k, v);
  return h(r);
}

// The form with the higher weight wins, brotli wins a tie, and the plain file goes out when no
// carried form is accepted.
TEST(SPAHandler, SendsTheBestCompressedFormTheClientAccepts) {
  Handler h = SPAHandler(CompressedFiles());
  struct Case {
    std::string path, accept;
    std::string body, encoding;
  };
  const std::string script(kScript), style(kStyle), index(kIndex);
  // In "br ; q=0.9 ,gzip" the spaces are trimmed and gzip's implied weight of 1 beats 0.9. In
  // "*;q=0.2, br;q=0" brotli is refused by name while gzip takes the wildcard's 0.2. An unreadable
  // weight refuses brotli, so gzip is sent. The stylesheet with "br" alone falls back to plain
  // bytes, as it has only a gzip form.
  const Case cases[] = {
      {"/assets/app-abc.js", "", script, ""},
      {"/assets/app-abc.js", "gzip, deflate, br", std::string(kScriptBr), "br"},
      {"/assets/app-abc.js", "gzip", std::string(kScriptGz), "gzip"},
      {"/assets/app-abc.js", "GZIP;q=1.0", std::string(kScriptGz), "gzip"},
      {"/assets/app-abc.js", "br;q=0.5, gzip;q=0.8", std::string(kScriptGz), "gzip"},
      {"/assets/app-abc.js", "br;q=0, gzip;q=0", script, ""},
      {"/assets/app-abc.js", "deflate, identity", script, ""},
      {"/assets/app-abc.js", "*", std::string(kScriptBr), "br"},
      {"/assets/app-abc.js", "*;q=0.2, br;q=0", std::string(kScriptGz), "gzip"},
      {"/assets/app-abc.js", "br ; q=0.9 ,gzip", std::string(kScriptGz), "gzip"},
      {"/assets/app-abc.js", "br;q=nonsense, gzip", std::string(kScriptGz), "gzip"},
      {"/assets/app-abc.css", "br, gzip", "GZ(body)", "gzip"},
      {"/assets/app-abc.css", "br", style, ""},
      // The start page of a client route, and a file with no compressed form.
      {"/orders/7", "br", std::string(kIndexBr), "br"},
      {"/favicon.svg", "br, gzip", std::string(kFavicon), ""},
      {"/assets/data.gz", "gzip", "raw", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.path + " [" + tc.accept + "]");
    Response w = GetWith(h, "GET", tc.path, {{"Accept-Encoding", tc.accept}});
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, tc.body);
    EXPECT_EQ(w.Header("Content-Encoding"), tc.encoding);
    // Vary depends on whether the file has forms at all, not on which one was sent, so it is
    // expected on the plain answers of the script and stylesheet too.
    bool has_forms = tc.path != "/favicon.svg" && tc.path != "/assets/data.gz";
    EXPECT_EQ(w.Header("Vary"), has_forms ? "Accept-Encoding" : "");
    // The type is the file's, whatever its coding.
    EXPECT_EQ(w.Header("Content-Type"), tc.path == "/assets/app-abc.js"    ? "text/javascript; charset=utf-8"
                                        : tc.path == "/assets/app-abc.css" ? "text/css; charset=utf-8"
                                        : tc.path == "/favicon.svg"        ? "image/svg+xml"
                                        : tc.path == "/assets/data.gz"     ? "application/octet-stream"
                                                                           : "text/html; charset=utf-8");
  }
  // A range is of the file's own bytes.
  Response w = GetWith(h, "GET", "/assets/app-abc.js", {{"Accept-Encoding", "br"}, {"Range", "bytes=0-6"}});
  // The client accepts brotli here, yet the range switches compression off: 0-6 gives the first
  // seven bytes of the plain script.
  EXPECT_EQ(w.status, 206);
  EXPECT_EQ(w.body, kScript.substr(0, 7));
  EXPECT_EQ(w.Header("Content-Encoding"), "");
  // The compressed forms are no files of their own: not listed, and their names are client routes.
  w = Get(h, "GET", "/assets/");
  // The whole page is searched, so one compressed form leaking into the listing fails the test.
  // "data.gz" must appear, because there is no "data" for it to be a form of.
  EXPECT_EQ(w.body.find(".br"), std::string::npos) << w.body;
  EXPECT_EQ(w.body.find("app-abc.js.gz"), std::string::npos) << w.body;
  EXPECT_NE(w.body.find(">data.gz<"), std::string::npos) << w.body;
  w = Get(h, "GET", "/assets/app-abc.js.br");
  EXPECT_EQ(w.body, kIndex);
}

// Checks the lifetime each file gets, that tags are stable and distinct, and when a sent tag leads
// to a 304.
TEST(SPAHandler, CachingAndRevalidation) {
  Handler h = SPAHandler(CompressedFiles());
  const std::string year = "public, max-age=31536000, immutable";
  // The three index answers share one content hash; only the "-br" and "-gz" endings tell their
  // tags apart.
  Response index = GetWith(h, "GET", "/", {});
  Response index_br = GetWith(h, "GET", "/", {{"Accept-Encoding", "br"}});
  Response index_gz = GetWith(h, "GET", "/", {{"Accept-Encoding", "gzip"}});
  Response script = GetWith(h, "GET", "/assets/app-abc.js", {});
  Response other = GetWith(h, "GET", "/favicon.svg", {});
  EXPECT_EQ(index.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(other.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(script.Header("Cache-Control"), year);
  // The folder alone decides the long lifetime: this font has no hash in its name and still gets
  // it.
  EXPECT_EQ(GetWith(h, "GET", "/assets/font.woff2", {}).Header("Cache-Control"), year);
  // A client route's start page is the start page, tag and all.
  EXPECT_EQ(GetWith(h, "GET", "/orders/7", {}).Header("ETag"), index.Header("ETag"));
  // A second request for the same form must repeat the tag, or revalidation could not match.
  EXPECT_EQ(GetWith(h, "GET", "/", {}).Header("ETag"), index.Header("ETag"));
  // Each form and each file has a tag of its own, a quoted string.
  std::set<std::string> tags = {index.Header("ETag"), index_br.Header("ETag"), index_gz.Header("ETag"),
                                script.Header("ETag"), other.Header("ETag")};
  EXPECT_EQ(tags.size(), 5u);
  for (const auto& tag : tags) EXPECT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << tag;

  struct Case {
    std::string method, accept, if_none_match;
    int status;
  };
  const std::string plain = index.Header("ETag"), br = index_br.Header("ETag");
  // The form is chosen before tags are compared. With "br" accepted the current tag is the brotli
  // one, so the plain tag no longer matches and the body is sent again; the reverse holds as well.
  const Case cases[] = {
      {"GET", "", plain, 304},
      {"HEAD", "", plain, 304},
      {"GET", "", "W/" + plain, 304},
      {"GET", "", "\"other\", " + plain, 304},
      {"GET", "", "*", 304},
      {"GET", "br", br, 304},
      // The tag of another form is another representation.
      {"GET", "br", plain, 200},
      {"GET", "", br, 200},
      {"GET", "", "\"other\"", 200},
      // Only reads are answered from the cache.
      {"POST", "", plain, 200},
  };
  // Every case asks for "/", which has compressed forms and lies outside the assets folder. The
  // same Vary and Cache-Control are therefore expected on 200 and 304 alike.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " [" + tc.accept + "] " + tc.if_none_match);
    Response w =
        GetWith(h, tc.method, "/", {{"Accept-Encoding", tc.accept}, {"If-None-Match", tc.if_none_match}});
    EXPECT_EQ(w.status, tc.status);
    EXPECT_EQ(w.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(w.Header("Vary"), "Accept-Encoding");
    // A 304 must name the form the client would have received, so the expected tag follows
    // Accept-Encoding and not the tag that was sent.
    EXPECT_EQ(w.Header("ETag"), tc.accept == "br" ? br : plain);
    if (tc.status == 304) {
      EXPECT_EQ(w.body, "");
    } else {
      EXPECT_EQ(w.body, tc.accept == "br" ? std::string(kIndexBr) : std::string(kIndex));
    }
  }
}

// Over the real server: the headers as a browser gets them, and a 304 that carries no body.
TEST(SPAHandler, CompressedAndRevalidatedOverTheServer) {
  testing::TestServer srv(SPAHandler(CompressedFiles()));
  // Both codings weigh 1 here, so the tie goes to brotli although gzip is named first.
  auto res = testutil::Get(srv.URL("/assets/app-abc.js"), {{"Accept-Encoding", "gzip, br"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, kScriptBr);
  EXPECT_EQ(res.Header("content-encoding"), "br");
  EXPECT_EQ(res.Header("content-length"), Size(kScriptBr));
  EXPECT_EQ(res.Header("vary"), "Accept-Encoding");
  EXPECT_EQ(res.Header("cache-control"), "public, max-age=31536000, immutable");

  res = testutil::Get(srv.URL("/"));
  EXPECT_EQ(res.status, 200);
  std::string tag = res.Header("etag");
  // Stops the test at once: an empty If-None-Match is treated as absent, so the requests below
  // would fail with a misleading 200.
  ASSERT_FALSE(tag.empty());
  // Apart from the added tag this repeats the earlier request, so the same form is chosen and its
  // tag matches.
  res = testutil::Get(srv.URL("/"), {{"If-None-Match", tag}});
  EXPECT_EQ(res.status, 304);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.Header("etag"), tag);
  EXPECT_EQ(res.Header("cache-control"), "no-cache");
  // The connection still serves the next request after the empty answer.
  res = testutil::Get(srv.URL("/favicon.svg"));
  EXPECT_EQ(res.body, kFavicon);
}

}  // namespace
}  // namespace mirevo::httpserver
