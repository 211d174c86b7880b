/*
 * Maps identifiers and item names to paths below the state directory and reads or replaces the
 * files there. Each public call first validates its number or encodes its name, and only then
 * builds a path, so the path helpers rely on checked input. All writes go through WriteAtomic,
 * which leaves either the old or the new content under the final name. StoreOpen must run first,
 * because it sets the directory and creates the folders the other calls expect.
 */
#include "store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "wire.h"

namespace cellmgr {

namespace {

// Applies to the encoded name and stays below the usual limit of 255 bytes. As an escaped byte
// takes three characters, 83 slashes fit (249) but 84 do not (252).
constexpr size_t kMaxFileName = 250;
constexpr size_t kMaxNumber = 9;
// Upper case only, for decoding too, so "%2e" is not accepted for "%2E".
constexpr char kHex[] = "0123456789ABCDEF";

bool IsNumber(std::string_view s) {
  // all_of is true for an empty range, hence the separate test for empty. Digits alone can hold no
  // slash or dot, which is what lets callers put the text straight into a path.
  return !s.empty() && s.size() <= kMaxNumber &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The ranges are spelled out so that the locale has no say. A leading dot is not kept, which rules
// out "." and ".." and keeps item names apart from the temporaries.
bool KeepByte(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || (c == '.' && !first);
}

int MakeDir(const std::string& path) {
  // The conditional applies to the whole "or": an existing directory counts as success. Only one
  // level is made, so the parent must exist.
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST ? 0 : kErrIo;
}

int ReadFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kErrNoEntry : kErrIo;
  out.clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return n < 0 ? kErrIo : 0;
}

// Writes a temporary file beside the target, then renames it into place.
int WriteAtomic(const std::string& dir, const std::string& file, std::string_view data,
                long long mtime) {
  static unsigned counter = 0;
  // Process number and counter keep temporary names apart, and O_EXCL refuses a leftover file
  // instead of writing into it.
  std::string tmp = dir + "/.tmp." + std::to_string(getpid()) + "." + std::to_string(++counter);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return kErrIo;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Leaving the loop early makes done smaller than the size, which the next check turns into a
    // failure.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that after a crash the final name does not stand for
  // unwritten content.
  bool ok = done == data.size() && fsync(fd) == 0;
  // The time is set after the last write, since writing would change it again.
  if (ok && mtime >= 0) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ok = futimens(fd, times) == 0;
  }
  // close stands first in the condition so that it runs even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), (dir + "/" + file).c_str()) == 0) return 0;
  unlink(tmp.c_str());
  return kErrIo;
}

std::string SingleDir(const Store& st) { return st.dir + "/single"; }
std::string GroupsDir(const Store& st) { return st.dir + "/groups"; }
std::string GroupDir(const Store& st, std::string_view g) {
  return GroupsDir(st) + "/" + std::string(g);
}

// Checks group and name; file gets the encoded name.
int ItemFile(std::string_view group, std::string_view name, std::string& file) {
  if (!IsNumber(group)) return kErrBadId;
  file = StoreEncodeName(name);
  return file.empty() ? kErrBadName : 0;
}

}  // namespace

std::string StoreEncodeName(std::string_view name) {
  std::string f;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (KeepByte(c, i == 0)) {
      f.push_back(c);
    } else {
      unsigned char u = static_cast<unsigned char>(c);
      // The unsigned value is needed for the index: byte 0xFF gives 15 and 15, thus "%FF", while a
      // negative char would index before the table.
      f += {'%', kHex[u >> 4], kHex[u & 15]};
    }
  }
  return f.size() > kMaxFileName ? std::string() : f;
}

bool StoreDecodeName(std::string_view file, std::string& name) {
  name.clear();
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] != '%') {
      if (!KeepByte(file[i], i == 0)) return false;
      name.push_back(file[i]);
      continue;
    }
    auto hex = [](char c) { return static_cast<int>(std::string_view(kHex).find(c)); };
    // Both digits must be present: "%2" has size 2, and 0 + 2 reaches it.
    if (i + 2 >= file.size()) return false;
    int hi = hex(file[i + 1]), lo = hex(file[i + 2]);
    if (hi < 0 || lo < 0) return false;
    name.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Only the exact form the encoder writes is accepted. "%61" decodes to "a", which encodes to
  // "a", so it is refused and no item can appear under two file names.
  return !name.empty() && StoreEncodeName(name) == file;
}

int StoreOpen(Store& st, const std::string& dir) {
  st.dir = dir;
  // The order matters, as the state directory must exist before its subdirectories.
  for (const std::string& d : {dir, SingleDir(st), GroupsDir(st), dir + "/sessions"})
    if (MakeDir(d) != 0) return kErrIo;
  return 0;
}

int StoreGetSingle(const Store& st, std::string_view id, std::string& out) {
  if (!IsNumber(id)) return kErrBadId;
  return ReadFile(SingleDir(st) + "/" + std::string(id), out);
}

int StorePutSingle(const Store& st, std::string_view id, std::string_view data) {
  if (!IsNumber(id)) return kErrBadId;
  return WriteAtomic(SingleDir(st), std::string(id), data, -1);
}

int StoreGetItem(const Store& st, std::string_view group, std::string_view name, std::string& out) {
  std::string file;
  int rc = ItemFile(group, name, file);
  return rc ? rc : ReadFile(GroupDir(st, group) + "/" + file, out);
}

int StorePutItem(const Store& st, std::string_view group, std::string_view name,
                 std::string_view data, long long mtime) {
  std::string file;
  int rc = ItemFile(group, name, file);
  // The group's directory appears with its first item, and only after both checks, so a refused
  // request leaves nothing behind.
  if (rc == 0) rc = MakeDir(GroupDir(st, group));
  return rc ? rc : WriteAtomic(GroupDir(st, group), file, data, mtime);
}

int StoreRemoveItem(const Store& st, std::string_view group, std::string_view name) {
  std::string file;
  int rc = ItemFile(group, name, file);
  if (rc) return rc;
  if (unlink((GroupDir(st, group) + "/" + file).c_str()) == 0) return 0;
  return errno == ENOENT ? kErrNoEntry : kErrIo;
}

int StoreListGroup(const Store& st, std::string_view group,
                   std::vector<std::pair<std::string, long long>>& items) {
  items.clear();
  if (!IsNumber(group)) return kErrBadId;
  std::string dir = GroupDir(st, group);
  DIR* d = opendir(dir.c_str());
  if (!d) return errno == ENOENT ? 0 : kErrIo;  // a group never written is empty
  while (dirent* e = readdir(d)) {
    std::string name;
    struct stat sb;
    // The dot test skips ".", ".." and temporaries of writes in progress.
    if (e->d_name[0] == '.' || !StoreDecodeName(e->d_name, name)) continue;
    // A file removed since readdir fails stat and is left out instead of failing the listing.
    if (stat((dir + "/" + e->d_name).c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    items.emplace_back(std::move(name), static_cast<long long>(sb.st_mtime));
  }
  closedir(d);
  std::sort(items.begin(), items.end());
  return 0;
}

int StorePutSessionStart(const Store& st, int session, std::string_view data) {
  return WriteAtomic(st.dir + "/sessions", std::to_string(session) + ".start", data, -1);
}

int StorePutSessionRead(const Store& st, int session, std::string_view verdict) {
  return WriteAtomic(st.dir + "/sessions", std::to_string(session) + ".read", verdict, -1);
}

}  // namespace cellmgr
