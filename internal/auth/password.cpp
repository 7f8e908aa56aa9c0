#include "internal/auth/password.h"

#include <argon2.h>
#include <sodium.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <semaphore>
#include <thread>
#include <vector>

#include "internal/base/cores.h"
#include "internal/base/errors.h"
#include "internal/base/strings.h"

namespace mirevo::auth {

namespace {

constexpr uint32_t kMemoryKiB = 65536;
constexpr uint32_t kTime = 3;
constexpr uint32_t kParallelism = 2;
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;
// Stored hashes asking for more than this are refused rather than allowed to exhaust memory.
constexpr uint32_t kMaxMemoryKiB = 262144;
constexpr uint32_t kMaxTime = 64;

void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw base::Error("libsodium could not be initialised");
}

// Each derivation holds 64 MiB and a core for a tenth of a second or more: a quarter of the cores, two
// to four, keeps the process small and leaves the processor to everyone else.
int ComputeLimit() {
  unsigned n = base::UsableCores();
  return static_cast<int>(std::clamp(n / 4, 2u, 4u));
}

std::counting_semaphore<4>& Slots() {
  static std::counting_semaphore<4> slots(ComputeLimit());
  return slots;
}

// A derivation's memory is mapped for it and unmapped after: it goes back to the system at once, whatever
// an allocator would keep for later.
int MapBlocks(uint8_t** memory, size_t bytes) {
  void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *memory = at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
  return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

void UnmapBlocks(uint8_t* memory, size_t bytes) {
  ::munmap(memory, bytes);
}

std::vector<uint8_t> Derive(std::string_view password, const std::vector<uint8_t>& salt, uint32_t m,
                            uint32_t t, uint32_t p, size_t key_len) {
  std::vector<uint8_t> key(key_len);
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = static_cast<uint32_t>(key.size());
  // Read only: the flags ask for neither to be cleared.
  ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
  ctx.pwdlen = static_cast<uint32_t>(password.size());
  ctx.salt = const_cast<uint8_t*>(salt.data());
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.t_cost = t;
  ctx.m_cost = m;
  ctx.lanes = p;
  ctx.threads = p;
  ctx.version = ARGON2_VERSION_13;
  ctx.allocate_cbk = MapBlocks;
  ctx.free_cbk = UnmapBlocks;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  Slots().acquire();
  int rc = argon2_ctx(&ctx, Argon2_id);
  Slots().release();
  if (rc != ARGON2_OK) throw base::Error(std::string("argon2id: ") + argon2_error_message(rc));
  return key;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::vector<uint8_t> Unbase64(std::string_view text) {
  std::vector<uint8_t> out(text.size());
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    throw base::Error("illegal base64 data");
  }
  out.resize(len);
  return out;
}

template <class T>
void ReadParam(const std::string& value, T& out) {
  auto n = base::ParseInt(value);
  if (n && *n >= 0 && static_cast<uint64_t>(*n) <= std::numeric_limits<T>::max()) out = static_cast<T>(*n);
}

}  // namespace

int MaxConcurrentDerivations() {
  return ComputeLimit();
}

namespace detail {
std::string HashWithSalt(std::string_view password, std::string_view salt_text) {
  EnsureSodium();
  std::vector<uint8_t> salt(salt_text.begin(), salt_text.end());
  std::vector<uint8_t> key = Derive(password, salt, kMemoryKiB, kTime, kParallelism, kKeyBytes);
  return "$argon2id$v=19$m=65536,t=3,p=2$" + Base64(salt) + "$" + Base64(key);
}
}  // namespace detail

const std::string& DummyHash() {
  static const std::string hash = [] {
    std::vector<uint8_t> salt(kSaltBytes, 0x5a), key(kKeyBytes, 0xa5);
    return "$argon2id$v=19$m=65536,t=3,p=2$" + Base64(salt) + "$" + Base64(key);
  }();
  return hash;
}

std::string HashPassword(std::string_view password) {
  EnsureSodium();
  std::string salt(kSaltBytes, '\0');
  randombytes_buf(salt.data(), salt.size());
  return detail::HashWithSalt(password, salt);
}

bool VerifyPassword(std::string_view stored, std::string_view password) {
  EnsureSodium();
  std::vector<std::string> fields = base::Split(stored, '$');
  if (fields.size() != 6 || fields[1] != "argon2id") throw base::Error("unsupported hash format");
  uint32_t m = kMemoryKiB, t = kTime;
  uint8_t p = kParallelism;
  for (const std::string& item : base::Split(fields[3], ',')) {
    size_t eq = item.find('=');
    if (eq != 1) continue;
    std::string value = item.substr(2);
    switch (item[0]) {
      case 'm':
        ReadParam(value, m);
        break;
      case 't':
        ReadParam(value, t);
        break;
      case 'p':
        ReadParam(value, p);
        break;
      default:
        break;
    }
  }
  std::vector<uint8_t> salt = Unbase64(fields[4]);
  std::vector<uint8_t> want = Unbase64(fields[5]);
  if (m > kMaxMemoryKiB || t > kMaxTime) throw base::Error("unsupported hash parameters");
  if (want.empty()) throw base::Error("argon2id: empty key");
  std::vector<uint8_t> got = Derive(password, salt, m, t, p, want.size());
  return got.size() == want.size() && sodium_memcmp(got.data(), want.data(), got.size()) == 0;
}

}  // namespace mirevo::auth
