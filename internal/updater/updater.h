// The start-up release check: fetch the current release manifest, verify its Ed25519 signature and
// record it under the data directory. Nothing is downloaded or installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"

namespace mirevo::updater {

// The public half of the release-signing key, as 64 hexadecimal digits.
inline constexpr std::string_view kReleasePublicKeyHex =
    "624a27feb00c94a9742fd1502a624e712d928bbf4a0dc9769e0ff7bf8bbc96ae";

// Bodies beyond this are cut, and then fail to decode.
inline constexpr size_t kMaxManifestBytes = 1 << 20;

struct Release {
  std::string version;
  std::string release_id;
  std::string checksum;
  std::string signature;  // 64 bytes as 128 hexadecimal digits
  int64_t minimum_db_version = 0;
  int64_t required_migration = 0;
  std::string url;
};

// GET endpoint?current=<version>. nullopt without a request when the endpoint is empty. Throws
// base::Error (base::ContextError when the context ends the request).
std::optional<Release> Check(const base::Context& ctx, const std::string& endpoint,
                             const std::string& current_version);
// Whether the signature over "version|checksum" is valid under the built-in key, or the given one.
bool Verify(const Release& r);
bool VerifyWithKey(const Release& r, const std::vector<unsigned char>& public_key);
// Verifies (with the built-in key, or the given one) and writes <data_dir>/pre-update/release-<version>.json.
void Apply(const base::Context& ctx, const Release& r, const std::string& data_dir);
void ApplyWithKey(const base::Context& ctx, const Release& r, const std::string& data_dir,
                  const std::vector<unsigned char>& public_key);
// Check, then Apply when a manifest came back.
void CheckAndApplyUpdate(const base::Context& ctx, const std::string& endpoint, const std::string& data_dir,
                         const std::string& current_version);
void CheckAndApplyUpdateWithKey(const base::Context& ctx, const std::string& endpoint,
                                const std::string& data_dir, const std::string& current_version,
                                const std::vector<unsigned char>& public_key);

// The built-in key as bytes; nullopt when its digits do not decode.
std::optional<std::vector<unsigned char>> BuiltinPublicKey();

}  // namespace mirevo::updater
