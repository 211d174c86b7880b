// Each program's main operation against the stand-in cell manager, beside a
// floor client that makes the same requests over plain sockets: the
// stand-in captures every packet of the program's first run (--capture),
// and the floor, this driver started again as a process of its own, sends
// those packets again, one connection after another in the captured order,
// reads as many packets as the program was sent, and writes the program's
// output in one go (for -version, the start-up, that is a process printing
// one line, after the requests of the two commands that bind to the cell
// manager before they read their options). Every run has a fresh stand-in; program and floor runs
// alternate, and the medians are printed with their ratio and the peak
// memory of both. Run inside the test sandbox, which installs the catalogue:
//   B=build/release
//   VORN_SANDBOX_CATALOG=$B/catalog/vorn.cat $B/tools/sandbox/vorn-sandbox $B/bench/progs_bench
// with, optionally: --rounds N, --only TEXT (operations whose name holds it),
// --programs BUILD times the programs of another build (say, of an older
// commit); --cellmgr PROGRAM
// starts another stand-in for the timed runs (the capture run
// always uses this build's). Output goes to a pipe that the driver drains.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kqentries.h"
#include "testclient.h"
#include "zx3file.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCellServer[] = "/etc/opt/vorn/client/cell_server";
constexpr char kCellHost[] = "cellmgr";
constexpr int kFloorWaitMs = 10000;  // a packet the floor waits for longer is missing
constexpr int kDefaultRounds = 7;
constexpr int kCellWaitMs = 60000;  // a stand-in of 10,000 records starts slowly on a busy machine

// ---------------------------------------------------------------- scenarios

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One LDEV record per session, so every record is listed.
std::string ZrRecords(int count) {
  std::string scenario;
  for (int i = 0; i < count; ++i) {
    char item[256];
    snprintf(item, sizeof item,
             "item 100 %d_%d \"[2006/%02d/%02d %04d] 7 1 2 3 4 5 6 06/21/2006 12:26:28 apphost "
             "bkphost\"\n",
             1 + i / 4096, i % 4096, 1 + i / 28 % 12, 1 + i % 28, 1 + i / 336);
    scenario += item;
  }
  return scenario;
}

std::string CloneRecords(int count) {
  std::string scenario;
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(i);
    const std::string clone =
        " storage_id='STOR-" + id + "';\n session_id='2026/12/12 " + std::to_string(1 + i % 9999) +
        "';\n barlist_name='vss-daily';\n guid_snapshot_set='{set-" + id +
        "}';\n guid_snapshot='{snap-" + id +
        "}';\n swprv_name='prv';\n volume_name='C:\\';\n backup_type=0;\n storage_type=1;\n"
        " version=1;\n delete_next=0;\n n_disks=1;\n n_mount_points=1;\n disk_0={\n"
        "  device_path='disk0';\n  disk_guid='{g0}';\n  hwprv_name='hw';\n  subsys_name='sub';\n"
        "  subsys_id='sid';\n  lun_name='lun';\n  lun_id='lid';\n  unmasking_list='u';\n"
        "  partition_style=1;\n  n_wwns=1;\n  wwn_0='w0';\n }\n mount_point_0='C:\\mnt';\n";
    scenario += "item 180 " + id + " " + Quoted(clone) + "\n";
  }
  return scenario + "item 182 clone \"" + std::to_string(count - 1) + "\"\n";
}

// ------------------------------------------------------------- operations

struct Operation {
  std::string name;
  std::string program;  // below cli/ of the build
  std::vector<std::string> args;
  std::string (*records)(int);  // NULL: the demo cell
  int count;                    // records of the scenario
};

std::vector<Operation> Operations() {
  std::vector<Operation> ops = {
      {"vornobjcopy -full (session start)",
       "vornobjcopy/vornobjcopy",
       {"-filesystem", "vornhost:/data", "Data", "-full", "-targetdevice", "DLT2"},
       nullptr,
       0},
      {"vornobjconsolidate -no_monitor (session start)",
       "vornobjconsolidate/vornobjconsolidate",
       {"-scheduled", "-consolidationlist", "Weekly", "-no_monitor"},
       nullptr,
       0},
  };
  for (int count : {1000, 10000}) {
    ops.push_back(
        {"vorndbkq -session", "vorndbkq/vorndbkq", {"-session"}, KqEntriesScenario, count});
    ops.push_back(
        {"vorndbzr -session -list", "vorndbzr/vorndbzr", {"-session", "-list"}, ZrRecords, count});
    ops.push_back({"vorndbvss -list -table CLONE",
                   "vorndbvss/vorndbvss",
                   {"-list", "-table", "CLONE"},
                   CloneRecords,
                   count});
  }
  // vorndbvss has no -version.
  for (const char* p : {"vornobjcopy", "vornobjconsolidate", "vorndbkq", "vorndbzr", "vornusers"})
    ops.push_back({std::string(p) + " -version (start-up)",
                   std::string(p) + "/" + p,
                   {"-version"},
                   nullptr,
                   0});
  return ops;
}

// ------------------------------------------------------------------- runs

struct Run {
  bool ok = false;
  std::string why;   // what failed
  double ms = 0;     // wall-clock time
  double cpuMs = 0;  // processor time, user and system: steadier on a busy machine
  long peakKb = 0;
  std::string out;
};

// Runs argv with stdout on a pipe drained here and stderr discarded.
Run Spawn(const std::vector<std::string>& argv) {
  Run r;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  const auto msOf = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  r.cpuMs = msOf(usage.ru_utime) + msOf(usage.ru_stime);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ok) r.why = "status " + std::to_string(status);
  return r;
}

struct Options {
  int rounds = kDefaultRounds;
  std::string only;
  std::string programs;  // build directory of the timed programs
  std::string cellmgr;   // stand-in of the timed runs
  std::string self;
};

// A fresh stand-in of the scenario around one run; the demo cell's files
// lie beside its scenario.
Run WithCell(const Operation& op, const std::string& scenario, const std::string& program,
             const std::string& capture, const std::vector<std::string>& argv) {
  cmtest::StandIn cm;
  if (!program.empty()) cm.program = program;
  cm.capture = capture;
  cm.waitMs = kCellWaitMs;
  if (op.records == nullptr)
    fs::copy(VORN_DEMO_DIR, cm.dir, fs::copy_options::recursive | fs::copy_options::skip_existing);
  Run r;
  if (cm.Start(scenario))
    r = Spawn(argv);
  else
    r.why = "the stand-in did not start";
  r.ok = cm.Stop() && r.ok;
  const std::string dir = cm.dir;
  cm.dir.clear();
  fs::remove_all(dir);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The program's median, or 0 when it failed.
double Measure(const Operation& op, const Options& o, const std::string& work) {
  const std::string scenario = op.records != nullptr
                                   ? op.records(op.count)
                                   : cmtest::ReadFile(VORN_DEMO_DIR "/cell.scenario");
  std::vector<std::string> argv = {o.programs + "/cli/" + op.program};
  argv.insert(argv.end(), op.args.begin(), op.args.end());
  const std::string capture = work + "/capture", output = work + "/output";
  // The first run, captured, gives the floor its requests and its output.
  const Run first = WithCell(op, scenario, "", capture, argv);
  if (!first.ok) {
    printf("%-48s %6d  failed: %s\n", op.name.c_str(), op.count, first.why.c_str());
    return 0;
  }
  cmtest::WriteFile(output, first.out);
  const std::vector<std::string> floor = {o.self, "--floor", capture, output};
  std::vector<double> prog, flr, progCpu, flrCpu;
  long progKb = 0, floorKb = 0;
  bool ok = true;
  for (int i = 0; i < o.rounds; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool programTurn = (turn == 0) == (i % 2 == 0);  // alternating who goes first
      const std::vector<std::string>& cmd = programTurn ? argv : floor;
      const Run r = WithCell(op, scenario, programTurn ? o.cellmgr : "", "", cmd);
      ok = ok && r.ok;
      (programTurn ? prog : flr).push_back(r.ms);
      (programTurn ? progCpu : flrCpu).push_back(r.cpuMs);
      long& kb = programTurn ? progKb : floorKb;
      kb = std::max(kb, r.peakKb);
    }
  }
  const double p = Median(prog), f = Median(flr), pc = Median(progCpu), fc = Median(flrCpu);
  printf("%-48s %6d %10.2f %10.2f %7.2f %8.2f %8.2f %7.2f %9ld %9ld%s\n", op.name.c_str(), op.count,
         p, f, f > 0 ? p / f : 0.0, pc, fc, fc > 0 ? pc / fc : 0.0, progKb, floorKb,
         ok ? "" : "  (a run failed)");
  fflush(stdout);
  return p;
}

// ------------------------------------------------------------------ floor

// One connection of the floor, with what it has read ahead.
struct Peer {
  int fd = -1;
  std::vector<char> in;
  size_t at = 0, end = 0;
};

// Makes n bytes readable at in[at], reading ahead in large blocks.
bool Fill(Peer& p, size_t n) {
  if (p.end - p.at >= n) return true;
  if (p.at > 0) {
    std::copy(p.in.begin() + p.at, p.in.begin() + p.end, p.in.begin());
    p.end -= p.at;
    p.at = 0;
  }
  if (p.in.size() < n) p.in.resize(std::max<size_t>(n, 65536));
  while (p.end < n) {
    pollfd w{p.fd, POLLIN, 0};
    if (poll(&w, 1, kFloorWaitMs) != 1) return false;
    const ssize_t r = read(p.fd, p.in.data() + p.end, p.in.size() - p.end);
    if (r <= 0) return false;
    p.end += static_cast<size_t>(r);
  }
  return true;
}

bool SkipPacket(Peer& p) {
  if (!Fill(p, 4)) return false;
  const auto* h = reinterpret_cast<const unsigned char*>(p.in.data() + p.at);
  const size_t n = static_cast<size_t>(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
  if (!Fill(p, 4 + n)) return false;
  p.at += 4 + n;
  return true;
}

int Connect(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  close(s);
  return -1;
}

// Replays the capture record by record: connects, sends each packet the
// program sent, reads each packet it was sent, closes; then writes the
// program's output.
int Floor(const char* capturePath, const char* outputPath) {
  FILE* capture = fopen(capturePath, "r");
  if (capture == nullptr) return 1;
  std::map<std::string, Peer> peers;
  std::vector<char> packet;
  char line[256];
  bool ok = true;
  while (ok && fgets(line, sizeof line, capture) != nullptr) {
    char conn[64];
    long number = 0;
    if (sscanf(line + 2, "%63s %ld", conn, &number) < 1) break;
    Peer& p = peers[conn];
    switch (line[0]) {
      case '+':
        p.fd = Connect(static_cast<int>(number));
        ok = p.fd >= 0;
        break;
      case '<': {
        packet.resize(4 + static_cast<size_t>(number));
        const uint32_t n = htonl(static_cast<uint32_t>(number));
        memcpy(packet.data(), &n, 4);
        ok = fread(packet.data() + 4, 1, number, capture) == static_cast<size_t>(number) &&
             CmnWriteAll(p.fd, packet.data(), packet.size()) == 0;
        break;
      }
      case '>':
        ok = SkipPacket(p);
        break;
      case '-':
        close(p.fd);
        peers.erase(conn);
        break;
    }
  }
  fclose(capture);
  for (const auto& [conn, p] : peers) close(p.fd);
  const std::string out = cmtest::ReadFile(outputPath);
  return ok && fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--floor" && argc == 4) return Floor(argv[2], argv[3]);
  Options o;
  o.self = fs::canonical("/proc/self/exe");
  o.programs = fs::path(o.self).parent_path().parent_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--rounds") {
      o.rounds = std::max(1, atoi(value.c_str()));
    } else if (flag == "--only") {
      o.only = value;
    } else if (flag == "--programs") {
      o.programs = value;
    } else if (flag == "--cellmgr") {
      o.cellmgr = value;
    } else {
      fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  fs::create_directories(fs::path(kCellServer).parent_path());
  cmtest::WriteFile(kCellServer, std::string(kCellHost) + "\n");
  char tmpl[] = "/tmp/progs_bench.XXXXXX";
  const std::string work = mkdtemp(tmpl);
  printf(
      "medians of %d interleaved rounds, output to a pipe; wall and processor times in ms, "
      "peaks in KB\n",
      o.rounds);
  printf("%-48s %6s %10s %10s %7s %8s %8s %7s %9s %9s\n", "operation", "recs", "program", "floor",
         "ratio", "prog_cpu", "flr_cpu", "cpu_rat", "prog_kb", "floor_kb");
  std::map<std::string, std::map<int, double>> listings;  // name, records: program median
  for (const Operation& op : Operations())
    if (op.name.find(o.only) != std::string::npos)
      listings[op.name][op.count] = Measure(op, o, work);
  for (const auto& [name, times] : listings)
    if (times.count(1000) != 0 && times.count(10000) != 0 && times.at(1000) > 0)
      printf("%s: 10,000 records take %.1fx the time of 1,000\n", name.c_str(),
             times.at(10000) / times.at(1000));
  fs::remove_all(work);
  return 0;
}
