// Secure unpacking of the server archive with libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "internal/base/errors.h"
#include "internal/base/fs.h"
#include "internal/embeddedpg/launcher.h"
#include "internal/logging/logging.h"

namespace mirevo::embeddedpg {

namespace {

struct ReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string LibError(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Why an entry name could land outside the target directory, or "" when it cannot.
std::string PathProblem(std::string_view name) {
  if (name.empty()) return "has an empty name";
  if (name.front() == '/') return "has an absolute path";
  for (auto c : Components(name)) {
    if (c == "..") return "has a \"..\" component";
  }
  return "";
}

// Why a symlink target could resolve outside the target directory, or "" when it cannot. The target
// may climb with leading ".." no higher than the link's own directory and then only descend: a ".."
// after a name could undo a symlink met on the way (s -> ".", then "s/.."), so it is refused.
std::string TargetProblem(std::string_view link, std::string_view target) {
  if (target.empty()) return "is a symlink with an empty target";
  if (target.front() == '/') return "is a symlink to an absolute path";
  int depth = 0;
  auto link_parts = Components(link);
  for (size_t i = 0; i + 1 < link_parts.size(); ++i) {
    if (link_parts[i] != ".") ++depth;
  }
  bool descended = false;
  for (auto c : Components(target)) {
    if (c == ".") continue;
    if (c == "..") {
      if (descended || --depth < 0) return "is a symlink that leads outside the target directory";
      continue;
    }
    descended = true;
  }
  return "";
}

// Moves the process into a directory and back. libarchive's secure extraction checks paths relative
// to the working directory; the mutex keeps two unpackings of this process apart.
class WorkingDir {
 public:
  explicit WorkingDir(const std::string& dir) : lock_(Mutex()) {
    saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0) throw base::Error(base::PathError("open", ".", errno));
    if (::chdir(dir.c_str()) != 0) {
      int err = errno;
      ::close(saved_);
      throw base::Error(base::PathError("chdir", dir, err));
    }
  }
  ~WorkingDir() {
    if (::fchdir(saved_) != 0) {
      logging::Error("cannot return to the previous working directory",
                     {{"err", base::PathError("fchdir", ".", errno)}});
    }
    ::close(saved_);
  }
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex mu;
    return mu;
  }
  std::lock_guard<std::mutex> lock_;
  int saved_ = -1;
};

}  // namespace

void Unpack(const std::string& archive_path, const std::string& dest_dir) {
  const std::string prefix = "unpack " + archive_path + ": ";
  std::unique_ptr<archive, ReadFree> in(archive_read_new());
  if (!in) throw base::Error(prefix + "out of memory");
  archive_read_support_filter_xz(in.get());
  archive_read_support_format_tar(in.get());
  // Opened before the change of directory, so that a relative archive path still works.
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    throw base::Error(prefix + LibError(in.get()));
  }

  WorkingDir in_dest(dest_dir);
  // Declared after in_dest: freeing it applies pending directory modes by relative path, which must
  // happen before the working directory changes back.
  std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
  if (!out) throw base::Error(prefix + "out of memory");
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  while (true) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw base::Error(prefix + LibError(in.get()));

    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) throw base::Error(prefix + "an entry has a name that cannot be read");
    std::string name = raw_name;
    auto refuse = [&](const std::string& why) {
      throw base::Error(prefix + "entry \"" + name + "\" " + why);
    };
    if (auto why = PathProblem(name); !why.empty()) refuse(why);
    if (archive_entry_hardlink(entry)) refuse("is a hard link");
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (auto why = TargetProblem(name, target ? target : ""); !why.empty()) refuse(why);
        break;
      }
      default:
        refuse("is not a file, directory or symlink");
    }
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) refuse(LibError(out.get()));
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
        refuse(LibError(out.get()));
    }
    if (r != ARCHIVE_EOF) throw base::Error(prefix + LibError(in.get()));
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) refuse(LibError(out.get()));
  }
  // Directory modes are applied here, after their contents were written.
  if (archive_write_close(out.get()) != ARCHIVE_OK) throw base::Error(prefix + LibError(out.get()));
}

}  // namespace mirevo::embeddedpg
