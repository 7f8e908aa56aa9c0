/*
 * Checks query parsing, percent-decoding, request lookups and response headers on plain values,
 * without a server or a connection. Each test builds its own object, so none depends on another or
 * on their order.
 */
#include "internal/httpserver/http.h"

#include <gtest/gtest.h>

namespace mirevo::httpserver {
namespace {

TEST(Query, ParsesLikeABrowserSends) {
  // One string covers the cases together: "+%26+" decodes to " & ", "%zz" is no hex escape, "flag"
  // has no '=', and the key "%41" decodes to "A".
  Query q = Query::Parse("q=fish+%26+chips&page=2&page=3&empty=&flag&bad=%zz&semi=a;b&%41=x");
  EXPECT_EQ(q.Get("q"), "fish & chips");
  EXPECT_EQ(q.Get("page"), "2");  // the first of several
  ASSERT_NE(q.All("page"), nullptr);
  EXPECT_EQ(q.All("page")->size(), 2u);
  EXPECT_TRUE(q.Has("empty"));
  EXPECT_EQ(q.Get("empty"), "");
  EXPECT_TRUE(q.Has("flag"));
  EXPECT_FALSE(q.Has("bad"));   // malformed escape: dropped
  EXPECT_FALSE(q.Has("semi"));  // semicolons are not separators
  EXPECT_EQ(q.Get("A"), "x");
  EXPECT_EQ(q.Get("missing"), "");
}

TEST(Unescape, Escapes) {
  EXPECT_EQ(Unescape("a%20b+c", false), "a b+c");
  EXPECT_EQ(Unescape("a%20b+c", true), "a b c");
  // No digit, one digit and a digit that is not hex: the first two run off the end of the text,
  // the third fails on 'g'.
  EXPECT_FALSE(Unescape("%", false));
  EXPECT_FALSE(Unescape("%4", false));
  EXPECT_FALSE(Unescape("%g1", false));
  // What no SQL parameter can hold is malformed too; valid UTF-8 stays.
  EXPECT_EQ(Unescape("caf%C3%A9", true), "caf\u00e9");
  for (const char* bad : {"%FF", "a%00b", "%C3", "%ED%A0%80"}) EXPECT_FALSE(Unescape(bad, true)) << bad;
  EXPECT_FALSE(Query::Parse("q=%FF&page=2").Has("q"));
}

TEST(Request, HeadersCookiesAndClientAddress) {
  Request r;
  r.headers.emplace("X-CSRF-Token", "abc");
  r.headers.emplace("Cookie", "theme=dark; mrv_session=s3cr3t; mrv_csrf=\"tok\"");
  r.remote_addr = "192.168.1.20:51515";
  EXPECT_EQ(r.Header("x-csrf-token"), "abc");
  EXPECT_EQ(r.Header("Missing"), "");
  EXPECT_EQ(r.Cookie("mrv_session"), "s3cr3t");
  EXPECT_EQ(r.Cookie("mrv_csrf"), "tok");
  // A prefix of other cookies' names must not match them.
  EXPECT_FALSE(r.Cookie("mrv"));
  EXPECT_EQ(r.ClientIP(), "192.168.1.20");
  // The brackets around an IPv6 host are not part of the client's address.
  r.remote_addr = "[::1]:4000";
  EXPECT_EQ(r.ClientIP(), "::1");
}

TEST(Response, HeadersReplaceOrAdd) {
  Response w;
  EXPECT_FALSE(w.Written());
  w.SetHeader("Content-Type", "text/plain");
  w.SetHeader("content-type", "application/json");
  w.AddHeader("Set-Cookie", "a=1");
  w.AddHeader("Set-Cookie", "b=2");
  // Three, not four: the second SetHeader replaced the first despite its different case, while
  // both Set-Cookie lines stay.
  EXPECT_EQ(w.headers.size(), 3u);
  EXPECT_EQ(w.Header("Content-Type"), "application/json");
}

}  // namespace
}  // namespace mirevo::httpserver
