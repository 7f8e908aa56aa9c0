/*
 * Turns a list of embedded files into a request handler for a single-page client. The files are
 * indexed once into a FileTree, which the returned handler then only reads, so requests share it
 * without locking. A request path is cleaned and looked up, an unknown name is swapped for the
 * root, and the answer is a redirect to the canonical name, a file or a directory listing. For a
 * file the form is chosen first, because the tag, the revalidation check and the body all depend
 * on it. The tree keeps views and not copies, so the embedded bytes must outlive the handler.
 */
#include "internal/httpserver/spa.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <set>

#include "internal/base/errors.h"
#include "internal/base/strings.h"

namespace mirevo::httpserver {

namespace {

// Resolves "//", "." and ".." like a path cleaner; always starts with "/".
std::string CleanPath(std::string_view p) {
  std::vector<std::string> out;
  for (const std::string& seg : base::Split(p, '/')) {
    if (seg.empty() || seg == ".") continue;
    // With nothing left to pop, ".." is dropped, so no path climbs above the root:
    // "/assets/../../favicon.svg" becomes "/favicon.svg".
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(seg);
  }
  // The result has no trailing slash except for the root itself. Callers that care whether one was
  // sent must look at the uncleaned path.
  std::string path = "/";
  for (size_t i = 0; i < out.size(); ++i) path += (i ? "/" : "") + out[i];
  return path;
}

std::string ContentType(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"},
  };
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder name: "/v1.2/notes" has no extension and gets
  // the generic type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  auto it = types.find(base::ToLower(name.substr(dot)));
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::string HTMLEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      // Quotes are escaped as well because Listing puts the result inside a double-quoted href
      // attribute.
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string PathEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for isalnum and would index
  // outside the hex table. A space (0x20) becomes "%20", while "/" is kept so that a folder's
  // closing slash survives.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Relative to the request's own path; the query goes along.
Response Redirect(std::string location, const Request& r) {
  if (!r.raw_query.empty()) location += "?" + r.raw_query;
  Response w;
  w.status = 301;
  w.SetHeader("Location", location);
  return w;
}

// "bytes=a-b" for one range; nullopt when the header is not a single satisfiable range.
struct ByteRange {
  size_t start, length;
};
// A nullopt has two meanings, told apart by the flag. With it unset the header is ignored and the
// whole file goes out; with it set the caller answers 416.
std::optional<ByteRange> ParseRange(const std::string& header, size_t size, bool& unsatisfiable) {
  unsatisfiable = false;
  if (!base::StartsWith(header, "bytes=")) return std::nullopt;
  std::string spec = header.substr(6);
  if (spec.find(',') != std::string::npos) return std::nullopt;  // several ranges: the whole file
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string a(base::TrimSpace(spec.substr(0, dash))), b(base::TrimSpace(spec.substr(dash + 1)));
  // The suffix form asks for the last n bytes: "bytes=-4" of 41 bytes gives start 37 and length 4.
  // An n above the size is cut to the whole file.
  if (a.empty()) {
    auto n = base::ParseInt(b);
    if (!n || *n <= 0 || b[0] == '+' || b[0] == '-') return std::nullopt;
    size_t len = std::min<size_t>(static_cast<size_t>(*n), size);
    if (size == 0) {
      unsatisfiable = true;
      return std::nullopt;
    }
    return ByteRange{size - len, len};
  }
  auto start = base::ParseInt(a);
  if (!start || *start < 0 || a[0] == '+') return std::nullopt;
  if (static_cast<size_t>(*start) >= size) {
    unsatisfiable = true;
    return std::nullopt;
  }
  // The start is below the size here, so the file is not empty and the subtraction cannot wrap.
  // The end is inclusive: "bytes=0-9" has length 10.
  size_t end = size - 1;
  if (!b.empty()) {
    auto e = base::ParseInt(b);
    if (!e || *e < *start || b[0] == '+') return std::nullopt;
    end = std::min<size_t>(static_cast<size_t>(*e), size - 1);
  }
  return ByteRange{static_cast<size_t>(*start), end - static_cast<size_t>(*start) + 1};
}

// One carried file with the precompressed forms the build made of it.
struct File {
  std::string_view data;
  std::string_view br, gzip;  // empty when the build made none
  std::string tag;            // the content's hash, quoted for the ETag
  bool immutable = false;
};

constexpr std::string_view kBrotliSuffix = ".br";
constexpr std::string_view kGzipSuffix = ".gz";

// The unkeyed 16-byte hash becomes 32 hex digits between quotes. Equal content gives an equal tag,
// whatever the file's name.
std::string ContentTag(std::string_view data) {
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                     nullptr, 0);
  static const char* hex = "0123456789abcdef";
  std::string tag = "\"";
  for (unsigned char b : hash) {
    tag += hex[b >> 4];
    tag += hex[b & 15];
  }
  return tag + "\"";
}

class FileTree {
 public:
  explicit FileTree(const std::vector<base::EmbeddedFile>& files) {
    // The root exists as a directory even when the list of files is empty.
    children_["/"];
    std::map<std::string, std::string_view> all;
    // All paths are gathered before any is classified, so a compressed form is recognised wherever
    // it stands in the list. If two names clean to the same path, the later one wins.
    for (const auto& f : files) all[CleanPath("/" + std::string(f.name))] = f.data;
    // "x.br" and "x.gz" beside a carried "x" are its compressed forms, not files of their own.
    auto variant_of = [&](const std::string& path) {
      for (std::string_view suffix : {kBrotliSuffix, kGzipSuffix}) {
        if (base::EndsWith(path, suffix) && all.count(path.substr(0, path.size() - suffix.size())))
          return true;
      }
      return false;
    };
    for (const auto& [path, data] : all) {
      // A skipped form is in neither map, so it is not listed and a request for its name counts as
      // unknown.
      if (variant_of(path)) continue;
      File& f = files_[path];
      f.data = data;
      if (auto it = all.find(path + std::string(kBrotliSuffix)); it != all.end()) f.br = it->second;
      if (auto it = all.find(path + std::string(kGzipSuffix)); it != all.end()) f.gzip = it->second;
      f.tag = ContentTag(data);
      // The build names every file of the assets folder by its content's hash.
      f.immutable = base::StartsWith(path, "/assets/");
      // Every ancestor is a directory listing its child.
      std::string parent = "/";
      size_t pos = 1;
      while (true) {
        // For "/assets/app.js" the first round puts "assets" under "/" and makes "/assets" the
        // parent; the second puts "app.js" under "/assets" and stops.
        size_t slash = path.find('/', pos);
        children_[parent].insert(
            path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
        if (slash == std::string::npos) break;
        parent = path.substr(0, slash);
        children_[parent];
        pos = slash + 1;
      }
    }
  }

  bool IsFile(const std::string& p) const { return files_.count(p) != 0; }
  bool IsDir(const std::string& p) const { return children_.count(p) != 0; }
  bool Exists(const std::string& p) const { return IsFile(p) || IsDir(p); }
  // Throws for an unknown path, as Children does, so callers ask IsFile or IsDir first.
  const File& Get(const std::string& p) const { return files_.at(p); }
  const std::set<std::string>& Children(const std::string& p) const { return children_.at(p); }

 private:
  std::map<std::string, File> files_;
  std::map<std::string, std::set<std::string>> children_;
};

// The weight the Accept-Encoding header gives a coding (0: refused), "*" standing for any not named.
double Weight(const std::string& header, std::string_view coding) {
  std::optional<double> named, any;
  for (const std::string& item : base::Split(header, ',')) {
    std::vector<std::string> parts = base::Split(item, ';');
    std::string name = base::ToLower(base::TrimSpace(parts[0]));
    double q = 1;
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string param(base::TrimSpace(parts[i]));
      if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        char* end = nullptr;
        q = std::strtod(param.c_str() + 2, &end);
        // A weight that cannot be read or lies outside 0 to 1 counts as a refusal.
        if (end == param.c_str() + 2 || q < 0 || q > 1) q = 0;
      }
    }
    if (name == coding) named = q;
    if (name == "*") any = q;
  }
  // An explicit entry beats the wildcard wherever it stands: "*;q=0.2, br;q=0" gives br 0 and gzip
  // 0.2. A coding that neither covers gets 0.
  return named ? *named : any.value_or(0);
}

// Whether If-None-Match names the tag (weakly compared, as the header asks) or is "*".
bool NoneMatch(const std::string& header, const std::string& tag) {
  for (const std::string& item : base::Split(header, ',')) {
    std::string t(base::TrimSpace(item));
    if (base::StartsWith(t, "W/")) t = t.substr(2);
    if (t == "*" || t == tag) return true;
  }
  return false;
}

Response ServeFile(const FileTree& tree, const std::string& path, const Request& r) {
  const File& file = tree.Get(path);
  std::string_view data = file.data;
  Response w;
  w.SetHeader("Content-Type", ContentType(path));
  w.SetHeader("Accept-Ranges", "bytes");
  // Hashed names never change their content; the others are checked on every use.
  w.SetHeader("Cache-Control", file.immutable ? "public, max-age=31536000, immutable" : "no-cache");
  bool compressed = !file.br.empty() || !file.gzip.empty();
  // Set even when the plain bytes go out, since a cache must not hand that answer to a client that
  // would have been sent another form.
  if (compressed) w.SetHeader("Vary", "Accept-Encoding");
  std::string range = r.Header("Range");
  // A range is of the file's own bytes: a compressed form is sent whole only.
  std::string tag = file.tag;
  if (compressed && range.empty()) {
    std::string accept = r.Header("Accept-Encoding");
    double br = file.br.empty() ? 0 : Weight(accept, "br");
    double gzip = file.gzip.empty() ? 0 : Weight(accept, "gzip");
    // Brotli wins a tie: "gzip, deflate, br" weighs both at 1 and sends br.
    if (br > 0 && br >= gzip) {
      data = file.br;
      // Inserted before the closing quote, so "abc" becomes "abc-br" and each form has a tag of
      // its own.
      tag.insert(tag.size() - 1, "-br");
      w.SetHeader("Content-Encoding", "br");
    } else if (gzip > 0) {
      data = file.gzip;
      tag.insert(tag.size() - 1, "-gz");
      w.SetHeader("Content-Encoding", "gzip");
    }
  }
  w.SetHeader("ETag", tag);
  std::string if_none = r.Header("If-None-Match");
  // Checked before the range, so a matching tag gives a 304 even when a Range header came along.
  if (!if_none.empty() && (r.method == "GET" || r.method == "HEAD") && NoneMatch(if_none, tag)) {
    Response same;
    same.status = 304;
    for (const char* name : {"Cache-Control", "ETag", "Vary", "Content-Encoding"}) {
      std::string v = w.Header(name);
      if (!v.empty()) same.SetHeader(name, v);
    }
    return same;
  }
  if (!range.empty()) {
    bool unsatisfiable = false;
    // The data is still the plain file here, because a Range header skipped the choice of a
    // compressed form. Offsets and total therefore refer to the original bytes.
    auto br = ParseRange(range, data.size(), unsatisfiable);
    if (unsatisfiable) {
      Response bad;
      bad.status = 416;
      bad.SetHeader("Content-Range", "bytes */" + std::to_string(data.size()));
      bad.SetHeader("Content-Type", "text/plain; charset=utf-8");
      bad.body = "invalid range: failed to overlap\n";
      return bad;
    }
    if (br) {
      w.status = 206;
      w.SetHeader("Content-Range", "bytes " + std::to_string(br->start) + "-" +
                                       std::to_string(br->start + br->length - 1) + "/" +
                                       std::to_string(data.size()));
      w.body = std::string(data.substr(br->start, br->length));
      return w;
    }
  }
  w.status = 200;
  w.body = std::string(data);
  return w;
}

Response Listing(const FileTree& tree, const std::string& dir) {
  Response w;
  w.status = 200;
  w.SetHeader("Content-Type", "text/html; charset=utf-8");
  std::string body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const std::string& name : tree.Children(dir)) {
    // The root's own slash is dropped, or its children would be looked up as "//name" and not be
    // found.
    std::string child = (dir == "/" ? "" : dir) + "/" + name;
    // The closing slash makes the link lead straight to the folder without a redirect.
    std::string shown = tree.IsDir(child) ? name + "/" : name;
    body += "<a href=\"" + HTMLEscape(PathEscape(shown)) + "\">" + HTMLEscape(shown) + "</a>\n";
  }
  body += "</pre>\n";
  w.body = std::move(body);
  return w;
}

}  // namespace

Handler SPAHandler(const std::vector<base::EmbeddedFile>& files) {
  auto tree = std::make_shared<FileTree>(files);
  // Every unknown path ends at the root's index, so a tree without one is refused when the handler
  // is built and not on a request.
  if (!tree->IsFile("/index.html")) throw base::Error("the carried web client has no index.html");
  return [tree](Request& r) -> Response {
    // Unknown names are the client's own routes: they get the start page.
    std::string name = CleanPath("/" + r.path);
    // Unlike the cleaned name, this keeps the trailing slash, which the redirects below depend on.
    std::string upath = r.path.empty() || r.path[0] != '/' ? "/" + r.path : r.path;
    if (!tree->Exists(name)) upath = "/";

    if (base::EndsWith(upath, "/index.html")) return Redirect("./", r);
    std::string path = CleanPath(upath);
    if (tree->IsDir(path)) {
      // A relative link inside a folder resolves correctly only when the address ends in a slash.
      // From "/assets" the location "assets/" leads to "/assets/".
      if (upath.back() != '/') return Redirect(path.substr(path.rfind('/') + 1) + "/", r);
      std::string index = (path == "/" ? "" : path) + "/index.html";
      if (tree->IsFile(index)) return ServeFile(*tree, index, r);
      return Listing(*tree, path);
    }
    // The reverse case: from "/assets/app.js/" the location "../app.js" leads back to
    // "/assets/app.js".
    if (upath.back() == '/') return Redirect("../" + path.substr(path.rfind('/') + 1), r);
    return ServeFile(*tree, path, r);
  };
}

}  // namespace mirevo::httpserver
