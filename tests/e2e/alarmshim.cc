// Test-only library preloaded into a program by the end-to-end runner: every
// alarm(2) lasts VORN_TEST_ALARM_MS milliseconds per second asked, so a case
// can show a time-out without waiting it out, and each nonzero request is
// appended to the file VORN_TEST_ALARM_LOG ("SECONDS\n"), so the case still
// checks the seconds the program asked for. Only async-signal-safe calls:
// a program may set an alarm from a signal handler. A socket's send and
// receive time-outs (SO_SNDTIMEO, SO_RCVTIMEO) last VORN_TEST_SOCKET_MS
// milliseconds per second likewise.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr long MillisPerSecond = 1000;

// Milliseconds per second from the variable, else a real second.
long MillisFrom(const char* variable) {
  const char* v = std::getenv(variable);
  const long n = v != nullptr ? std::atol(v) : 0;
  return n > 0 ? n : MillisPerSecond;
}

long AlarmMillis() {
  static const long ms = MillisFrom("VORN_TEST_ALARM_MS");
  return ms;
}

void LogRequest(unsigned seconds) {
  static const char* const path = std::getenv("VORN_TEST_ALARM_LOG");
  if (path == nullptr) return;
  char text[16];
  int at = sizeof text;
  text[--at] = '\n';
  do {
    text[--at] = static_cast<char>('0' + seconds % 10);
    seconds /= 10;
  } while (seconds != 0);
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written [[maybe_unused]] = write(fd, text + at, sizeof text - at);
  close(fd);
}

}  // namespace

extern "C" unsigned alarm(unsigned seconds) {
  const long ms = AlarmMillis();
  if (seconds != 0) LogRequest(seconds);
  const long long total = static_cast<long long>(seconds) * ms;
  itimerval next{};
  next.it_value.tv_sec = static_cast<time_t>(total / MillisPerSecond);
  next.it_value.tv_usec = static_cast<suseconds_t>(total % MillisPerSecond * 1000);
  itimerval old{};
  if (setitimer(ITIMER_REAL, &next, &old) != 0) return 0;
  // What was left of the previous alarm in the program's seconds: as alarm(2)
  // gives it, rounded to the nearest, and at least 1 while one was pending.
  const long long left_us = old.it_value.tv_sec * 1000000LL + old.it_value.tv_usec;
  const long long us = ms * 1000LL;
  const long long left = (left_us + us / 2) / us;
  return static_cast<unsigned>(left == 0 && left_us > 0 ? 1 : left);
}

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  using SetSockOpt = int (*)(int, int, int, const void*, socklen_t);
  static const auto real = reinterpret_cast<SetSockOpt>(dlsym(RTLD_NEXT, "setsockopt"));
  if (level != SOL_SOCKET || (name != SO_RCVTIMEO && name != SO_SNDTIMEO) ||
      length != sizeof(timeval))
    return real(fd, level, name, value, length);
  static const long ms = MillisFrom("VORN_TEST_SOCKET_MS");
  const timeval* asked = static_cast<const timeval*>(value);
  const long long us = (asked->tv_sec * 1000000LL + asked->tv_usec) * ms / MillisPerSecond;
  timeval shortened{};
  shortened.tv_sec = static_cast<time_t>(us / 1000000);
  shortened.tv_usec = static_cast<suseconds_t>(us % 1000000);
  return real(fd, level, name, &shortened, length);
}
