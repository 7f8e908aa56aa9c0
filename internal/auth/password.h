// Password hashing: Argon2id with m=65536 KiB, t=3, p=2, a 16-byte salt and a 32-byte key, stored as
// "$argon2id$v=19$m=65536,t=3,p=2$<salt>$<key>" (standard base64 without padding, 97 characters).
#pragma once

#include <string>
#include <string_view>

namespace mirevo::auth {

// A fresh hash text for the password. Throws base::Error when the random source fails.
std::string HashPassword(std::string_view password);

// Whether the password matches the stored hash text; throws base::Error for a text it cannot use
// ("unsupported hash format", bad base64, parameters Argon2id refuses). Callers treat an error as a
// mismatch.
bool VerifyPassword(std::string_view stored, std::string_view password);

// A well-formed hash text with the parameters of HashPassword that no account holds: an unknown user
// name is checked against it, so that it costs what a wrong password costs.
const std::string& DummyHash();

// At most this many derivations run at once (each holds 64 MiB), two to four; further callers wait
// their turn.
int MaxConcurrentDerivations();

namespace detail {
// HashPassword with a given salt, for known-answer tests.
std::string HashWithSalt(std::string_view password, std::string_view salt);
}  // namespace detail

}  // namespace mirevo::auth
