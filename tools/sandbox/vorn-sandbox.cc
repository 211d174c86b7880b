// vorn-sandbox [--hostname NAME] [--hosts FILE] [--services FILE] [--terminal] [--] CMD [ARG...]
//
// Runs a command in a private sandbox: own user, mount, UTS and network
// namespaces; tmpfs over /opt, /etc/opt, /var/opt and /tmp; its own host name
// and loopback (so every sandbox has its own port 5555); private /etc/hosts
// and optionally /etc/services; a private /dev (below). Nothing written
// inside reaches the real system directories or devices. The launcher waits
// for the command, then kills what the command left running (a stand-in
// whose test crashed, say), so that nothing outlives the sandbox and holds
// the caller's pipes open; it ends with the command's status.
//
// The command runs in a session of its own without a controlling terminal,
// and a terminal as its standard input is replaced by /dev/null: a test run
// from a terminal neither reads nor changes it. --terminal keeps the caller's
// terminal (the demo, where the user answers the programs).
//
// The private /dev is a tmpfs holding null, zero, full, random, urandom and
// tty bound from the real devices, console bound from the real null (what a
// program writes to the console goes nowhere), a pseudo-terminal instance of
// its own (pts, with ptmx a link to pts/ptmx), an empty shm of its own, and
// the links fd, stdin, stdout and stderr. Root of the sandbox may replace or
// remove any of them there; the machine's devices stay as they are.
//
// Defaults: host name "vornhost"; /etc/hosts maps localhost and "cellmgr" to
// 127.0.0.1 and the host name to 127.0.1.1. When VORN_SANDBOX_CATALOG names a
// compiled catalogue, it is installed as /opt/vorn/lib/nls/C/vorn.cat.
#include <fcntl.h>
#include <limits.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kLauncherFailed = 125;
constexpr const char* kUsage =
    "usage: vorn-sandbox [--hostname NAME] [--hosts FILE] [--services FILE] [--terminal] [--] CMD "
    "[ARG...]\n";
constexpr const char* kMasked[] = {"/opt", "/etc/opt", "/var/opt", "/tmp"};
constexpr const char* kCatalogDir = "/opt/vorn/lib/nls/C";
constexpr const char* kCatalogFile = "/opt/vorn/lib/nls/C/vorn.cat";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vorn-sandbox: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(kLauncherFailed);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot write " + path);
  for (size_t at = 0; at < text.size();) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) Fail("cannot write " + path);
    at += static_cast<size_t>(n);
  }
  close(fd);
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The canonical directory, or empty when it is none.
std::string RealDir(const std::string& path) {
  char buf[PATH_MAX];
  struct stat st {};
  if (path.empty() || !realpath(path.c_str(), buf) || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode))
    return "";
  return buf;
}

// Maps the caller to root of a new user namespace, as unshare --map-root-user.
void EnterNamespaces() {
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWNET) != 0) Fail("unshare");
  WriteAll("/proc/self/setgroups", "deny");
  WriteAll("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
  WriteAll("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Masks dir with a tmpfs; the kept paths below it stay reachable: each
// top-level entry holding one is opened first and bound back through its
// descriptor after the mask.
void Mask(const std::string& dir, const std::vector<std::string>& keep) {
  std::map<std::string, int> held;
  for (const std::string& p : keep) {
    if (p.size() <= dir.size() + 1 || p.compare(0, dir.size() + 1, dir + "/") != 0) continue;
    std::string top = p.substr(0, p.find('/', dir.size() + 1));
    if (held.count(top)) continue;
    int fd = open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open " + top);
    held[top] = fd;
  }
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=1777") != 0) Fail("cannot mask " + dir);
  for (const auto& [top, fd] : held) {
    std::string source = "/proc/self/fd/" + std::to_string(fd);
    if (mkdir(top.c_str(), 0755) != 0 ||
        mount(source.c_str(), top.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      Fail("cannot keep " + top);
    close(fd);
  }
}

// Binds the file open at fd (an O_PATH descriptor) to a new empty file at
// target.
void BindFile(int fd, const std::string& target) {
  int made = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (made < 0) Fail("cannot make " + target);
  close(made);
  std::string source = "/proc/self/fd/" + std::to_string(fd);
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
    Fail("cannot bind " + target);
  close(fd);
}

// Puts the private /dev (described at the top) over the real one. A kept path
// below /dev (a checkout below /dev/shm, say) stays reachable, and its
// top-level entry then is the real one.
void PrivateDev(const std::vector<std::string>& keep) {
  constexpr std::pair<const char*, const char*> kBound[] = {
      {"null", "/dev/null"},     {"zero", "/dev/zero"},       {"full", "/dev/full"},
      {"random", "/dev/random"}, {"urandom", "/dev/urandom"}, {"tty", "/dev/tty"},
      {"console", "/dev/null"}};
  constexpr std::pair<const char*, const char*> kLinks[] = {{"fd", "/proc/self/fd"},
                                                            {"stdin", "/proc/self/fd/0"},
                                                            {"stdout", "/proc/self/fd/1"},
                                                            {"stderr", "/proc/self/fd/2"},
                                                            {"ptmx", "pts/ptmx"}};
  std::vector<int> real;
  for (const auto& [name, from] : kBound) {
    real.push_back(open(from, O_PATH | O_CLOEXEC));
    if (real.back() < 0) Fail(std::string("cannot open ") + from);
  }
  Mask("/dev", keep);
  if (chmod("/dev", 0755) != 0) Fail("chmod /dev");
  for (size_t i = 0; i < real.size(); ++i)
    BindFile(real[i], std::string("/dev/") + kBound[i].first);
  for (const auto& [name, to] : kLinks)
    if (symlink(to, (std::string("/dev/") + name).c_str()) != 0)
      Fail(std::string("link /dev/") + name);
  if (mkdir("/dev/pts", 0755) != 0 || mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
                                            "newinstance,ptmxmode=0666,mode=0620") != 0)
    Fail("cannot mount /dev/pts");
  if (mkdir("/dev/shm", 01777) == 0) {
    if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
      Fail("cannot mount /dev/shm");
  } else if (errno != EEXIST) {
    Fail("mkdir /dev/shm");
  }
}

// A private copy of text bound over target; the copy lives on the
// sandbox's own /tmp and is unlinked again (the mount keeps it).
void BindText(const std::string& text, const std::string& target) {
  char stage[] = "/tmp/vorn-sandbox.XXXXXX";
  int fd = mkstemp(stage);
  if (fd < 0) Fail("cannot stage " + target);
  close(fd);
  WriteAll(stage, text);
  if (mount(stage, target.c_str(), nullptr, MS_BIND, nullptr) != 0) Fail("cannot bind " + target);
  unlink(stage);
}

void MakeDirs(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + part);
    if (at == std::string::npos) return;
  }
}

void InstallCatalog(int from) {
  MakeDirs(kCatalogDir);
  int to = open(kCatalogFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (to < 0) Fail(std::string("cannot write ") + kCatalogFile);
  for (ssize_t n; (n = sendfile(to, from, nullptr, 1 << 20)) != 0;)
    if (n < 0) Fail(std::string("cannot copy to ") + kCatalogFile);
  close(to);
  close(from);
}

void LoopbackUp() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq ifr {};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0) Fail("loopback");
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) Fail("loopback up");
  close(s);
}

// The children of this process: the command, or once it has ended, what it
// left behind (orphans come here as the launcher is a child subreaper).
std::vector<pid_t> Children() {
  std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
  std::ifstream in(path);
  std::vector<pid_t> pids;
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// Kills and reaps every process left below the launcher. Each round takes
// the current children; a killed process's own children come up next round.
void KillLeftovers() {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> pids = Children();
    if (pids.empty()) return;
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
}

pid_t commandPid = 0;

void Forward(int sig) {
  if (commandPid > 0) kill(commandPid, sig);
}

// Puts the command out of reach of the caller's terminal: a session of its
// own, and /dev/null for a terminal as standard input. False on a failure.
bool LeaveTerminal() {
  if (setsid() < 0) return false;
  if (!isatty(STDIN_FILENO)) return true;
  int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) return false;
  close(null);
  return true;
}

// Runs the command as a child and returns its status as a shell would:
// its exit code, or the launcher dies of the same signal.
int Supervise(char** command, bool keepTerminal) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) Fail("subreaper");
  pid_t parent = getpid();
  commandPid = fork();
  if (commandPid < 0) Fail("fork");
  if (commandPid == 0) {
    // The command dies with the launcher (a caller's time-out kills the launcher).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kLauncherFailed);
    if (!keepTerminal && !LeaveTerminal()) {
      std::fprintf(stderr, "vorn-sandbox: leaving the terminal: %s\n", std::strerror(errno));
      _exit(kLauncherFailed);
    }
    execvp(command[0], command);
    std::fprintf(stderr, "vorn-sandbox: %s: %s\n", command[0], std::strerror(errno));
    _exit(errno == ENOENT ? 127 : 126);
  }
  struct sigaction forward {};
  forward.sa_handler = Forward;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &forward, nullptr);
  int status = 0;
  while (waitpid(commandPid, &status, 0) < 0)
    if (errno != EINTR) Fail("wait");
  KillLeftovers();
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    signal(sig, SIG_DFL);
    struct rlimit noCore {};
    setrlimit(RLIMIT_CORE, &noCore);
    kill(getpid(), sig);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kLauncherFailed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "vornhost", hosts, services;
  bool keepTerminal = false;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--terminal") {
      keepTerminal = true;
    } else if ((a == "--hostname" || a == "--hosts" || a == "--services") && i + 1 < argc) {
      (a == "--hostname" ? host : a == "--hosts" ? hosts : services) = argv[++i];
    } else {
      if (a == "--") ++i;
      break;
    }
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  char** command = argv + i;

  // Everything read from the outside is read before the masks hide it.
  std::string hostsText =
      hosts.empty() ? "127.0.0.1\tlocalhost cellmgr\n127.0.1.1\t" + host + "\n" : ReadAll(hosts);
  std::string servicesText = services.empty() ? "" : ReadAll(services);
  int catalog = -1;
  if (const char* c = getenv("VORN_SANDBOX_CATALOG"); c && *c) {
    struct stat st {};
    if (stat(c, &st) == 0 && S_ISREG(st.st_mode)) {
      catalog = open(c, O_RDONLY | O_CLOEXEC);
      if (catalog < 0) Fail(std::string("cannot read ") + c);
    }
  }
  // Paths the command needs that lie below a masked directory (a checkout
  // or build under /tmp, say) are kept reachable.
  std::vector<std::string> keep;
  for (const char* env : {"VORN_BUILD_DIR", "VORN_SOURCE_DIR"})
    if (const char* v = getenv(env)) keep.push_back(RealDir(v));
  keep.push_back(RealDir("."));
  keep.push_back(RealDir(DirName(command[0])));
  if (!hosts.empty()) keep.push_back(RealDir(DirName(hosts)));
  if (!services.empty()) keep.push_back(RealDir(DirName(services)));

  EnterNamespaces();
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("private mounts");
  for (const char* d : kMasked) Mask(d, keep);
  PrivateDev(keep);
  for (const char* d : kMasked)
    if (std::string(d) != "/tmp" && chmod(d, 0755) != 0) Fail(std::string("chmod ") + d);
  BindText(hostsText, "/etc/hosts");
  if (!services.empty()) BindText(servicesText, "/etc/services");
  if (catalog >= 0) InstallCatalog(catalog);
  if (sethostname(host.data(), host.size()) != 0) Fail("hostname " + host);
  LoopbackUp();
  return Supervise(command, keepTerminal);
}
