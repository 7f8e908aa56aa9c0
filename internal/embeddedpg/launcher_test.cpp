// The parts of the embedded server that need no running server: the refusal of root, the tools'
// environment, the ports, the connection URL and the unpacking.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "internal/embeddedpg/embeddedpg.h"
#include "internal/embeddedpg/launcher.h"
#include "internal/embeddedpg/test_support.h"

namespace mirevo::embeddedpg {
namespace {

// ---- Root ----

TEST(EmbeddedPgRootRefusal, RefusesRootAndCreatesNothing) {
  // The refusal only happens when the effective user is root, so an ordinary run has nothing to
  // observe and skips.
  if (!IsRoot()) GTEST_SKIP() << "only meaningful as root";
  TempDir tmp;
  fs::create_directories(tmp.Path() / "existing");
  // One directory that exists and one whose parent is missing too: the refusal has to come before
  // Start fills the first or creates any part of the second.
  for (const fs::path& data_dir : {tmp.Path() / "existing", tmp.Path() / "missing" / "data"}) {
    SCOPED_TRACE(data_dir);
    // The refusal comes before anything is read of the archive, so none is given.
    auto failure = Fails([&] { Start(Carried{}, data_dir.string(), 5432, "secret"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text,
              "embedded PostgreSQL cannot run as root (PostgreSQL refuses) — run the app as a normal user, "
              "or install "
              "PostgreSQL and set MRV_DATABASE_URL");
    EXPECT_NE(failure->text.find("\xE2\x80\x94"), std::string::npos) << "the dash is U+2014";
  }
  EXPECT_TRUE(Names(tmp.Path() / "existing").empty());
  EXPECT_FALSE(fs::exists(tmp.Path() / "missing"));
}

// The tools run with our environment less the program's own settings.
TEST(EmbeddedPgTools, ChildrenDoNotInheritTheProgramsSettings) {
  TempDir tmp;
  // RunTool leaves a tool's output on our standard output, so the shell redirects the listing into
  // a file the test can read back.
  fs::path out = tmp.Path() / "env.txt";
  ::setenv("MRV_EMBEDDED_PG_PASSWORD", "child-must-not-see", 1);
  ::setenv("MRV_DATABASE_URL", "postgres://u:secret@h/db", 1);
  ::setenv("MRV_TOOL_CHECK_KEPT", "x", 1);
  ::setenv("PATH_TOOL_CHECK_KEPT", "kept", 1);
  RunTool("env", "/bin/sh", {"-c", "env > '" + out.string() + "'"});
  std::string env = ReadFile(out);
  // PATH_TOOL_CHECK_KEPT has no MRV_ prefix and must come through, which shows that the
  // environment is filtered and not simply emptied.
  EXPECT_NE(env.find("PATH_TOOL_CHECK_KEPT=kept"), std::string::npos) << env;
  EXPECT_EQ(env.find("MRV_"), std::string::npos) << env;
  EXPECT_EQ(env.find("child-must-not-see"), std::string::npos);
  ::unsetenv("MRV_TOOL_CHECK_KEPT");
  ::unsetenv("PATH_TOOL_CHECK_KEPT");
}

// ---- Ports ----

std::vector<uint32_t> FreeCandidates() {
  std::vector<uint32_t> out;
  // Both ends count, so at most 24 ports come back, in ascending order. The PickPort tests rely on
  // that order: element 0 is the port a walk up from 5432 should reach first.
  for (uint32_t p = 5432; p <= 5455; ++p) {
    if (PortFree(p)) out.push_back(p);
  }
  return out;
}

TEST(EmbeddedPgPorts, PortFreeSeesListenersButNotLingeringConnections) {
  // The values just outside the valid range: 0 would ask the system to choose a port, and 65536
  // would become 0 when cut to 16 bits.
  EXPECT_FALSE(PortFree(0));
  EXPECT_FALSE(PortFree(65536));
  {
    HeldPort loopback(0);
    ASSERT_TRUE(loopback.Held());
    EXPECT_FALSE(PortFree(loopback.Port()));
    uint32_t port = loopback.Port();
    // No client ever connected, so closing the listener leaves nothing lingering and the port is
    // free at once.
    loopback.Release();
    EXPECT_TRUE(PortFree(port));
    HeldPort any(port, htonl(INADDR_ANY));
    ASSERT_TRUE(any.Held());
    EXPECT_FALSE(PortFree(port)) << "a listener on every interface takes the loopback port too";
  }

  // A connection closed first by the listening side of a server (which, like PostgreSQL, sets
  // SO_REUSEADDR) lingers in TIME_WAIT on the listening port.
  HeldPort server(0);
  ASSERT_TRUE(server.Held());
  uint32_t port = server.Port();
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // This address is used twice: to connect to the server here, and further down for the plain bind
  // to the same port.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int accepted = ::accept(server.Fd(), nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ::close(accepted);
  // The server's end closes first: the client reads the end of the stream before it closes too.
  char byte;
  // A result of 0 means that the server's close has arrived. Without waiting for it the client
  // might close first, and TIME_WAIT could then sit on the client's port instead of the listening
  // one.
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
  ::close(client);
  server.Release();
  // This socket leaves SO_REUSEADDR unset, so its bind must fail while the old connection lingers.
  // That proves the state exists; otherwise the last PortFree check would pass without testing
  // anything.
  int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc = ::bind(plain, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(plain);
  ASSERT_NE(rc, 0) << "no TIME_WAIT was produced";
  EXPECT_TRUE(PortFree(port));
}

TEST(EmbeddedPgPorts, PickPortPrefersThenWalksTheRange) {
  auto free = FreeCandidates();
  // The checks below need free[0] and a different free[1], and free.back() has to differ from
  // free[0].
  if (free.size() < 2) GTEST_SKIP() << "fewer than two of 5432-5455 are free here";
  HeldPort probe(0);  // an OS-chosen port, known to be free once released
  ASSERT_TRUE(probe.Held());
  uint32_t outside = probe.Port();
  probe.Release();

  // A free preferred port wins, in or outside the range.
  EXPECT_EQ(PickPort(outside), outside);
  // The highest free port tells the preference apart from the walk, which would have returned
  // free[0].
  EXPECT_EQ(PickPort(free.back()), free.back());
  // No usable preference: the range from 5432 up.
  for (int64_t preferred : {int64_t{0}, int64_t{-1}, int64_t{65535}, int64_t{70000}}) {
    EXPECT_EQ(PickPort(preferred), free[0]) << preferred;
  }
  // A busy preference: the first free one of the range.
  {
    HeldPort busy(outside);
    ASSERT_TRUE(busy.Held());
    EXPECT_EQ(PickPort(outside), free[0]);
  }
  // A busy preference inside the range is not tried twice; the next free one follows.
  {
    HeldPort busy(free[0]);
    ASSERT_TRUE(busy.Held());
    // With 5432 and 5434 free, for example, holding 5432 must give 5434, both when 5432 is
    // preferred and when there is no preference.
    EXPECT_EQ(PickPort(free[0]), free[1]);
    EXPECT_EQ(PickPort(0), free[1]);
  }
}

TEST(EmbeddedPgPorts, PickPortFallsBackToTheSystemWhenAllCandidatesAreTaken) {
  // The listeners must stay open until the end of the test. HeldPort's move constructor takes the
  // descriptor out of its source, so the vector can grow without closing any of them.
  std::vector<HeldPort> held;
  for (uint32_t p : FreeCandidates()) {
    held.emplace_back(p);
    // Another process can take a port between the listing and the bind; the test then skips, as it
    // no longer controls the range.
    if (!held.back().Held()) GTEST_SKIP() << "port " << p << " was taken meanwhile";
  }
  // One more listener on a port the system chose serves as the busy preference, so neither the
  // preference nor the range can satisfy PickPort.
  held.emplace_back(0);
  ASSERT_TRUE(held.back().Held());
  uint32_t preferred = held.back().Port();
  // Checks the whole range, including the ports other processes held from the start, because a
  // single free one would be a correct answer from PickPort and void the test.
  for (uint32_t p = 5432; p <= 5455; ++p) ASSERT_FALSE(PortFree(p)) << p;

  uint32_t got = PickPort(preferred);
  EXPECT_TRUE(got < 5432 || got > 5455) << got;
  EXPECT_NE(got, preferred);
  EXPECT_NE(got, 0u);
  EXPECT_TRUE(PortFree(got));
}

// ---- URL ----

TEST(EmbeddedPgURL, PasswordIsPercentEncodedAsUserInformation) {
  struct Case {
    std::string password, encoded;
  };
  // The cases cover the unreserved characters, which stay as they are, the URL delimiters, the
  // percent sign itself (%25) and raw bytes. Encoding goes byte by byte with upper-case hex
  // digits, so the two bytes C3 A9 of one UTF-8 character become %C3%A9.
  const std::vector<Case> cases = {
      {"plain-Pass_1.~", "plain-Pass_1.~"},
      {"a@b:c/d", "a%40b%3Ac%2Fd"},
      {"?#[]!$&'()*+,;= %", "%3F%23%5B%5D%21%24%26%27%28%29%2A%2B%2C%3B%3D%20%25"},
      {"\xC3\xA9\x01\x7F", "%C3%A9%01%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectionURL(c.password, 5433, "mirevo"),
              "postgres://mrv:" + c.encoded + "@127.0.0.1:5433/mirevo?sslmode=disable");
  }
}

// ---- Unpacking ----

struct ArchiveEntry {
  std::string name;
  mode_t type = AE_IFREG;
  mode_t perm = 0644;
  std::string data;  // file content, or the symlink or hard link target
  bool hardlink = false;
};

// Writes the entries in the order given, which matters to cases where a later entry goes through
// an earlier link. An ASSERT that fails in here only leaves this function; the calling test
// carries on.
void WriteArchive(const fs::path& path, const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_xz(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.perm);
    if (e.hardlink) {
      // A hard link is stored as a regular file entry that names its target and has size 0, so no
      // content follows its header.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.data.c_str());
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, e.type);
      if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.data.c_str());
      // The size belongs to the header and has to be set before it is written, since a tar reader
      // uses it to find the next entry.
      archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.data.size()) : 0);
    }
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (e.type == AE_IFREG && !e.hardlink && !e.data.empty())
      archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

TEST(EmbeddedPgUnpack, KeepsModesAndRelativeLinks) {
  TempDir tmp;
  fs::path target = tmp.Path() / "target";
  fs::create_directories(target);
  // No entry creates lib/ or share/, so Unpack has to make missing parents itself. The "." in
  // share/./setuid must be accepted, and bin/lib climbs with ".." yet still resolves inside the
  // target.
  WriteArchive(tmp.Path() / "good.txz", {
                                            {"bin/", AE_IFDIR, 0755, ""},
                                            {"bin/tool", AE_IFREG, 0755, "#!/bin/sh\n"},
                                            {"lib/libx.so.1", AE_IFREG, 0644, "ELF"},
                                            {"lib/libx.so", AE_IFLNK, 0777, "libx.so.1"},
                                            {"bin/lib", AE_IFLNK, 0777, "../lib"},
                                            {"share/./setuid", AE_IFREG, 04755, "s"},
                                            {"share/open", AE_IFREG, 0666, "o"},
                                        });
  // A relative archive path works, and the working directory is back afterwards.
  auto cwd = fs::current_path();
  // The archive is named relative to this directory while Unpack works from dest_dir, so the name
  // has to keep its meaning across that switch.
  fs::current_path(tmp.Path());
  ASSERT_NO_THROW(Unpack("good.txz", target.string()));
  EXPECT_EQ(fs::current_path(), tmp.Path());
  // Goes back before TempDir removes the directory that is current here.
  fs::current_path(cwd);

  struct stat st {};
  ASSERT_EQ(::stat((target / "bin/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(fs::read_symlink(target / "lib/libx.so"), "libx.so.1");
  // Reads through both links: bin/lib leads to lib, and libx.so there leads to libx.so.1.
  EXPECT_EQ(ReadFile(target / "bin/lib/libx.so"), "ELF");
  ASSERT_EQ(::stat((target / "share/setuid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "set-id bits are dropped";
  ASSERT_EQ(::stat((target / "share/open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "group and other write are dropped";
}

TEST(EmbeddedPgUnpack, RefusesEntriesThatCouldLandOutside) {
  TempDir tmp;
  fs::path outside = tmp.Path() / "outside";
  fs::path archives = tmp.Path() / "archives";
  fs::create_directories(outside);
  fs::create_directories(archives);
  // A file outside the target with known content, so that an overwrite shows as well as a new
  // file.
  WriteFile(outside / "victim", "original");
  const ArchiveEntry ok{"ok", AE_IFREG, 0644, "fine"};
  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;
    std::string refused;  // the entry named in the error
  };
  // From the target, a/../../escape goes into a, back, and then up into the scratch directory;
  // sub/x pointing to ../../x ends there too. The link in -> inner is harmless by itself, so there
  // the refusal must name in/f. Hard links are refused even when their target lies inside.
  const std::vector<Case> cases = {
      {"dot-dot file", {ok, {"../escape", AE_IFREG, 0644, "x"}}, "../escape"},
      {"dot-dot inside", {{"a/../../escape", AE_IFREG, 0644, "x"}}, "a/../../escape"},
      {"absolute path", {{(outside / "abs").string(), AE_IFREG, 0644, "x"}}, (outside / "abs").string()},
      {"overwrite by absolute path",
       {{(outside / "victim").string(), AE_IFREG, 0644, "x"}},
       (outside / "victim").string()},
      {"symlink to an absolute path", {{"etc", AE_IFLNK, 0777, "/etc"}}, "etc"},
      {"symlink climbing out", {{"sub/", AE_IFDIR, 0755, ""}, {"sub/x", AE_IFLNK, 0777, "../../x"}}, "sub/x"},
      // Inside when read as text, outside once d is followed: sub/d/.. is the target directory.
      {"symlink chain out",
       {{"sub/", AE_IFDIR, 0755, ""}, {"sub/d", AE_IFLNK, 0777, "."}, {"sub/l", AE_IFLNK, 0777, "d/../.."}},
       "sub/l"},
      {"write through a symlink",
       {{"inner/", AE_IFDIR, 0755, ""}, {"in", AE_IFLNK, 0777, "inner"}, {"in/f", AE_IFREG, 0644, "x"}},
       "in/f"},
      {"hard link outside", {{"h", AE_IFREG, 0644, "../outside/victim", true}}, "h"},
      {"hard link inside", {ok, {"h", AE_IFREG, 0644, "ok", true}}, "h"},
      {"fifo", {{"p", AE_IFIFO, 0644, ""}}, "p"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path target = tmp.Path() / "target";
    std::error_code ec;
    // Entries before a refused one stay on disk, such as ok or sub/, so each case starts with an
    // empty target.
    fs::remove_all(target, ec);
    fs::create_directories(target);
    fs::path archive = archives / (std::to_string(i++) + ".txz");
    WriteArchive(archive, c.entries);
    auto failure = Fails([&] { Unpack(archive.string(), target.string()); });
    ASSERT_TRUE(failure);
    // The quotes around the name make the match exact, so an error that blames an earlier entry
    // does not pass.
    EXPECT_NE(failure->text.find("entry \"" + c.refused + "\""), std::string::npos) << failure->text;
    // A file that escaped by one level would appear here beside the three expected directories.
    EXPECT_EQ(Names(tmp.Path()), (std::set<std::string>{"archives", "outside", "target"}));
    EXPECT_EQ(Names(outside), std::set<std::string>{"victim"});
    EXPECT_EQ(ReadFile(outside / "victim"), "original");
    EXPECT_FALSE(fs::exists(target.parent_path().parent_path() / "x"));
  }
}

}  // namespace
}  // namespace mirevo::embeddedpg
