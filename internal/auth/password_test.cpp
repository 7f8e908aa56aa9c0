#include "internal/auth/password.h"

#include <gtest/gtest.h>

#include "internal/base/errors.h"
#include "internal/testutil/pattern.h"

namespace mirevo::auth {
namespace {

const char* kPassword = "correct horse battery staple";

TEST(Password, KnownAnswer) {
  // Reference value from the argon2 command-line tool for the same parameters and salt.
  EXPECT_EQ(
      detail::HashWithSalt(kPassword, "mirevo-fixedsalt"),
      "$argon2id$v=19$m=65536,t=3,p=2$bWlyZXZvLWZpeGVkc2FsdA$rjzH+SsAB8Ao2wljqBro1sJi1pC34J5+r2sgQE/C9tA");
}

TEST(Password, FreshSaltsAndRoundTrip) {
  std::string a = HashPassword(kPassword);
  std::string b = HashPassword(kPassword);
  EXPECT_NE(a, b);
  const testutil::Pattern form(R"(\$argon2id\$v=19\$m=65536,t=3,p=2\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  for (const auto& h : {a, b}) {
    EXPECT_EQ(h.size(), 97u);
    EXPECT_TRUE(testutil::Match(h, form)) << h;
    EXPECT_TRUE(VerifyPassword(h, kPassword));
    EXPECT_FALSE(VerifyPassword(h, "correct horse battery stapler"));
    EXPECT_FALSE(VerifyPassword(h, ""));
  }
}

// Unknown user names are checked against this text: it must cost exactly what a real hash costs.
TEST(Password, DummyHashHasTheParametersOfRealOnes) {
  std::string real = HashPassword(kPassword);
  const std::string& dummy = DummyHash();
  EXPECT_EQ(dummy.size(), real.size());
  auto parameters = [](const std::string& h) { return h.substr(0, h.find('$', h.find("m="))); };
  EXPECT_EQ(parameters(dummy), parameters(real));
  const testutil::Pattern form(R"(\$argon2id\$v=19\$m=65536,t=3,p=2\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  EXPECT_TRUE(testutil::Match(dummy, form)) << dummy;
  EXPECT_FALSE(VerifyPassword(dummy, kPassword));  // usable (no error), and matches nothing tried
  EXPECT_FALSE(VerifyPassword(dummy, ""));
}

TEST(Password, StoredParametersAreHonoured) {
  // Half the memory, two passes, one lane (made by the argon2 tool).
  const std::string other =
      "$argon2id$v=19$m=32768,t=2,p=1$bWlyZXZvLWZpeGVkc2FsdA$MuqtYvhzI4DYy0Lrdbee7gwcl1FElCjASFSWvyZks4g";
  EXPECT_TRUE(VerifyPassword(other, kPassword));
  EXPECT_FALSE(VerifyPassword(other, "nope"));

  const std::string ours = detail::HashWithSalt(kPassword, "mirevo-fixedsalt");
  // Without p the default parallelism 2 applies; the version field is not checked.
  std::string no_p = testutil::Replace(ours, ",p=2", "");
  EXPECT_TRUE(VerifyPassword(no_p, kPassword));
  std::string v16 = testutil::Replace(ours, "v=19", "v=16");
  EXPECT_TRUE(VerifyPassword(v16, kPassword));
  // Unknown items and unreadable values are ignored.
  std::string extra = testutil::Replace(ours, "m=65536,t=3,p=2", "m=65536,t=x,p=2,keyid=7");
  EXPECT_TRUE(VerifyPassword(extra, kPassword));
}

TEST(Password, UnusableHashesAreErrors) {
  const std::string ours = detail::HashWithSalt(kPassword, "mirevo-fixedsalt");
  auto err = [&](const std::string& stored) -> std::string {
    try {
      VerifyPassword(stored, kPassword);
    } catch (const base::Error& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(err("$argon2id$v=19$m=65536,t=3,p=2$bWlyZXZvLWZpeGVkc2FsdA"), "unsupported hash format");
  EXPECT_EQ(err(ours + "$extra"), "unsupported hash format");
  EXPECT_EQ(err(testutil::Replace(ours, "argon2id", "argon2i")), "unsupported hash format");
  EXPECT_EQ(err("plaintext"), "unsupported hash format");
  EXPECT_NE(err(testutil::Replace(ours, "bWlyZXZv", "b!lyZXZv")), "");  // bad base64
  EXPECT_NE(err(testutil::Replace(ours, "t=3", "t=0")), "");            // refused by Argon2id
  EXPECT_NE(err(testutil::Replace(ours, "p=2", "p=0")), "");
  EXPECT_NE(err(testutil::Replace(ours, "m=65536", "m=4194304")), "");  // more than we afford
}

}  // namespace
}  // namespace mirevo::auth
