// Option manager of vorndbzr: the -debug pre-scan, the mode and its
// arguments, the second pass over the words, and the usage and version.
#include <cctype>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "cli.h"
#include "cmninit.h"
#include "dbg.h"
#include "dbzr/irdbzr.h"
#include "keyword.h"
#include "str.h"
#include "vorndbzr.h"

static const char SrcId[] = "$Header: /src/cli/vorndbzr/optmgr.cc /main/1 2026/12/12 vorn $";

// The parsed command line, shared by the whole command. OptPreParseDebug fills the debug words,
// OptInit resets and fills everything, and the mode actions, which take no arguments, read their
// input from here.
ZrOptions ZrOpts;

namespace {

constexpr int kTraceLevel = 99;

enum OptionId {
  OptHelp = 1,
  OptVersion = 2,
  OptDebug = 3,
  OptExclude = 4,
  OptPut = 5,
  OptGet = 6,
  OptCheck = 7,
  OptInitEx = 8,
  OptDelete = 9,
  OptIr = 10,
  OptSession = 11,
  OptList = 12,
  OptShow = 13,
  OptLdev = 14,
  OptCm = 15,
  OptAdd = 16,
  OptUpdate = 17,
  OptRemove = 18,
};

// Whole words only: no keyword may be shortened.
constexpr CliKeyword kOptions[] = {
    {OptHelp, "help", 0},       {OptVersion, "version", 0}, {OptDebug, "debug", CLI_KW_NEGATABLE},
    {OptExclude, "exclude", 0}, {OptPut, "put", 0},         {OptGet, "get", 0},
    {OptCheck, "check", 0},     {OptInitEx, "init", 0},     {OptIr, "ir", 0},
    {OptSession, "session", 0}, {OptLdev, "ldev", 0},       {OptList, "list", 0},
    {OptShow, "show", 0},       {OptDelete, "delete", 0},   {OptCm, "cm", 0},
    {OptAdd, "add", 0},         {OptUpdate, "update", 0},   {OptRemove, "remove", 0},
};
constexpr int kOptionRows = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

// A table of its own for the pre-scan, where the option's id is 1 and not OptDebug. Here the word
// is not marked negatable, as it is in kOptions.
constexpr CliKeyword kDebugOnly[] = {{1, "debug", 0}};

constexpr char kRemoveAll[] = "all";
// -cm forms: fixed word positions (word 0 is the program).
constexpr int kCmWord = 1;
constexpr int kCmSubWord = 2;
constexpr int kCmSerialWord = 3;
constexpr int kCmLdevWord = 4;
constexpr int kCmSystemWord = 5;
constexpr int kCmInstanceWord = 6;
// Counts include the program: program, -cm, -add, SERIAL, LDEV, SYSTEM and INSTANCE make 7. An add
// or update may leave out the instance (6 words), and a remove needs no more than the serial (4
// words).
constexpr int kCmWordsMax = 7;
constexpr int kCmAddWordsMin = 6;
constexpr int kCmRemoveWordsMin = 4;

bool IsOption(const char* word) { return word[0] == '-'; }

// Index (in argv) of the first of the first n words naming the option, or -1.
int Find(int n, char** argv, int id) {
  // The search runs over argv without the program word, so a hit at 0 is argv[1].
  const int at = CliFindOption(n - 1, argv + 1, kOptions, kOptionRows, id, nullptr);
  return at < 0 ? -1 : at + 1;
}

// Word i exists and names the option.
bool At(int argc, char** argv, int i, int id) {
  return i < argc && IsOption(argv[i]) &&
         CliFindKeyword(argv[i] + 1, kOptions, kOptionRows, nullptr) == id;
}

// The words after -debug at argv[at]: ranges, postfix, select, each only
// when it exists and does not start with '-'.
void CopyDebugWords(int argc, char** argv, int at) {
  int i = at + 1;
  // Slots fill in order and the first missing word or option ends the copying: "-debug A B -cm"
  // sets ranges and postfix and leaves select as it was.
  for (char* slot : {ZrOpts.ranges, ZrOpts.postfix, ZrOpts.select}) {
    if (i >= argc || IsOption(argv[i])) break;
    StrCopyBuf(slot, ZrWordLen + 1, argv[i++]);
  }
}

// Returns 0 although the command line is wrong: main then goes on to Run, which turns
// ZrModeUsageError into the failing exit code. Message 0 means that the usage text is enough.
int UsageError(int message = 0) {
  if (message != 0) ZrPrintMsg(stderr, message);
  ZrOpts.mode = ZrModeUsageError;
  OptPrintUsage();
  return 0;
}

// For a well-placed word with a bad value. Unlike UsageError it prints no usage and returns 1,
// which makes main skip Run and keep its failing exit code.
int Bad(int message) {
  ZrPrintMsg(stderr, message);
  return 1;
}

// A whole word as a decimal number from 0 to INT32_MAX.
bool Decimal(const char* word, int* value) {
  const std::string_view w = StrOrEmpty(word);
  // from_chars would accept a leading minus, so the first character must be a digit. Its end
  // pointer then refuses "12x" and its error code refuses 2147483648. After a failure like "12x"
  // the target may already hold 12, so callers must not use it.
  if (w.empty() || !isdigit(static_cast<unsigned char>(w[0]))) return false;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), *value);
  return ec == std::errc() && end == w.data() + w.size();
}

int SessionForm(int argc, char** argv, int i) {
  if (i + 1 >= argc) return UsageError();
  // -list is searched for in the whole command line but accepted just behind -session, so
  // "-session -show ID -list" is a usage error and not a silent choice between the two.
  if (Find(argc, argv, OptList) >= 0) {
    if (!At(argc, argv, i + 1, OptList)) return UsageError();
    ZrOpts.mode = ZrModeSessList;
    return 0;
  }
  if (!At(argc, argv, i + 1, OptShow)) return UsageError();
  if (i + 2 >= argc) return UsageError(ZrMsgNoSessionId);
  ZrOpts.mode = ZrModeSessShow;
  // Keeps a pointer into argv, not a copy, which stays valid while main runs. Its length is
  // checked later, in run_show_id.
  ZrOpts.sessId = argv[i + 2];
  return 0;
}

// SERIAL LDEV after the word at: both decimal.
int SerialAndLdev(char** argv, int at) {
  // The caller must have made sure that both words exist; this function does not know argc.
  if (!Decimal(argv[at + 1], &ZrOpts.serial) || !Decimal(argv[at + 2], &ZrOpts.ldev))
    return Bad(ZrMsgNotANumber);
  return 0;
}

int LdevForm(int argc, char** argv, int i) {
  if (i + 1 >= argc) return UsageError();
  if (Find(argc, argv, OptList) >= 0) {
    if (!At(argc, argv, i + 1, OptList)) return UsageError();
    ZrOpts.mode = ZrModeLdevList;
    return 0;
  }
  if (!At(argc, argv, i + 1, OptShow)) return UsageError();
  // SERIAL and LDEV are words i + 2 and i + 3, so i + 3 has to lie inside argv before
  // SerialAndLdev reads them.
  if (i + 3 >= argc) return UsageError(ZrMsgNoSerialLdev);
  ZrOpts.mode = ZrModeLdevShow;
  return SerialAndLdev(argv, i + 1);
}

// -put FILE and -get FILE: the file is required.
int FileForm(int argc, char** argv, int i, int sub, int mode) {
  const int at = Find(argc, argv, sub);
  if (at != i + 1) return UsageError(ZrMsgPutGetPlace);
  if (at + 1 >= argc) return UsageError();
  ZrOpts.mode = mode;
  // The next word is taken as the file even when it starts with '-', and OptParseOptions skips it
  // for the same reason.
  ZrOpts.localFile = argv[at + 1];
  return 0;
}

// The sub-options are tried in a fixed order, and the first one present anywhere must stand
// directly behind -exclude. With "-exclude -get F -put G", -put is found first but is out of
// place, so the line is refused instead of running -get.
int ExcludeForm(int argc, char** argv, int i) {
  if (Find(argc, argv, OptPut) >= 0) return FileForm(argc, argv, i, OptPut, ZrModePut);
  if (Find(argc, argv, OptGet) >= 0) return FileForm(argc, argv, i, OptGet, ZrModeGet);
  const struct {
    int id;
    int mode;
  } plain[] = {{OptInitEx, ZrModeInit}, {OptDelete, ZrModeDelete}};
  for (const auto& p : plain) {
    if (Find(argc, argv, p.id) < 0) continue;
    if (!At(argc, argv, i + 1, p.id)) return UsageError();
    ZrOpts.mode = p.mode;
    return 0;
  }
  const int j = Find(argc, argv, OptCheck);
  if (j < 0) return UsageError(ZrMsgNoExcludeOption);
  if (j != i + 1 || j + 2 >= argc) return UsageError();
  ZrOpts.mode = ZrModeCheck;
  return SerialAndLdev(argv, j);
}

// A system word that a device record can hold.
bool GoodSystem(const char* word) {
  const std::string_view w = word;
  if (w.empty() || w.size() > ZR_HOST_LEN) return false;
  // The cast matters because isspace is undefined for negative char values, which bytes above 127
  // can be.
  for (char c : w)
    if (c == '#' || isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// The -cm forms; only the words before -debug count.
int CmForm(int argc, char** argv, int debugAt) {
  // Cutting at -debug keeps its words from being taken for device words. In "-cm -remove 123
  // -debug 5" n is 4, so the serial is present and no LDEV is. It also means that -debug has to
  // come after the -cm words.
  const int n = debugAt >= 0 ? debugAt : argc;
  const struct {
    int id;
    int mode;
    int minWords;
  } subs[] = {{OptAdd, ZrModeAdd, kCmAddWordsMin},
              {OptUpdate, ZrModeUpdate, kCmAddWordsMin},
              {OptRemove, ZrModeRemove, kCmRemoveWordsMin}};
  const bool cmFirst = At(n, argv, kCmWord, OptCm);
  for (const auto& s : subs) {
    if (Find(n, argv, s.id) < 0) continue;
    // These checks also guarantee that the serial word exists before it is read below, since each
    // minimum is at least 4.
    if (!cmFirst || !At(n, argv, kCmSubWord, s.id) || n < s.minWords || n > kCmWordsMax)
      return UsageError();
    ZrOpts.mode = s.mode;
    // Compared before the serial is parsed, because "all" would fail as a number.
    if (s.id == OptRemove && strcmp(argv[kCmSerialWord], kRemoveAll) == 0) {
      ZrOpts.mode = ZrModeRemoveAll;
      return 0;
    }
    // Optional words are read only when present; otherwise instance keeps ZR_NOT_GIVEN and system
    // stays empty, as OptInit left them.
    if (n > kCmInstanceWord && !Decimal(argv[kCmInstanceWord], &ZrOpts.instance))
      return Bad(ZrMsgBadCmArgument);
    if (n > kCmSystemWord) {
      if (!GoodSystem(argv[kCmSystemWord])) return Bad(ZrMsgBadCmArgument);
      StrCopyBuf(ZrOpts.system, argv[kCmSystemWord]);
    }
    // Separates a missing LDEV from LDEV 0, which is a valid number; run_remove depends on the
    // difference.
    ZrOpts.ldevGiven = n > kCmLdevWord;
    if (ZrOpts.ldevGiven && OptParseLdev(argv[kCmLdevWord], &ZrOpts.ldev) != 0)
      return Bad(ZrMsgBadCmArgument);
    if (!Decimal(argv[kCmSerialWord], &ZrOpts.cmSerial)) return Bad(ZrMsgBadCmArgument);
    return 0;
  }
  if (!cmFirst || !At(n, argv, kCmSubWord, OptList)) return UsageError();
  ZrOpts.mode = ZrModeCmList;
  return 0;
}

// 1 or 2 hexadecimal digits as the whole text.
bool HexByte(std::string_view t, int* value) {
  // Two digits bound the value to 255, and the test of the first character refuses a minus sign,
  // which from_chars would take.
  if (t.empty() || t.size() > 2 || !isxdigit(static_cast<unsigned char>(t[0]))) return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *value, 16);
  return ec == std::errc() && end == t.data() + t.size();
}

}  // namespace

// Runs before CmnInit, which needs the debug words. Returns 1 when -debug stands without a word of
// its own, and 0 when it is absent or its words were copied.
int OptPreParseDebug(int argc, char** argv) {
  const int at = CliFindOption(argc - 1, argv + 1, kDebugOnly, 1, 1, nullptr);
  if (at < 0) return 0;
  // The position found counts from argv[1], so -debug itself is argv[at + 1].
  const int word = at + 2;  // argv index of the first word after -debug
  if (word >= argc || IsOption(argv[word])) return 1;
  CopyDebugWords(argc, argv, at + 1);
  return 0;
}

int OptInit(int argc, char** argv) {
  static const char fn[] = "OptInit";
  DBG_FCN_IN(fn, kTraceLevel, "argc=%d", argc);
  for (int i = 0; i < argc; ++i) DBG_TRACE(kTraceLevel, "%s", argv[i]);
  // This also wipes what the pre-scan stored, which is why the debug words are copied again below.
  ZrOpts = ZrOptions{};
  ZrOpts.instance = ZR_NOT_GIVEN;
  const int debugAt = Find(argc, argv, OptDebug);
  if (debugAt >= 0)
    CopyDebugWords(argc, argv, debugAt);
  else
    ZrOpts.mode = ZrModeNotYet;
  ZrOpts.ir = Find(argc, argv, OptIr) >= 0;
  ZrOpts.cm = Find(argc, argv, OptCm) >= 0;
  int ret = 0;
  int i;
  // The order of this chain decides when several major options are given: "-version -session
  // -list" lists the sessions. The flags ir and cm are set beforehand, wherever their words stand.
  if ((i = Find(argc, argv, OptSession)) >= 0) {
    ret = SessionForm(argc, argv, i);
  } else if ((i = Find(argc, argv, OptLdev)) >= 0) {
    ret = LdevForm(argc, argv, i);
  } else if (Find(argc, argv, OptVersion) >= 0) {
    ZrOpts.mode = ZrModeVersion;
    OptPrintVersion();
  } else if (Find(argc, argv, OptHelp) >= 0) {
    ZrOpts.mode = ZrModeUsage;
    OptPrintUsage();
  } else if ((i = Find(argc, argv, OptExclude)) >= 0) {
    ret = ExcludeForm(argc, argv, i);
  } else if (ZrOpts.cm) {
    ret = CmForm(argc, argv, debugAt);
  }
  DBG_FCN_OUT(fn, kTraceLevel, "ret=%d, mode=%d", ret, ZrOpts.mode);
  return ret;
}

// Changes nothing in ZrOpts and always returns 0: an unknown option is reported but does not stop
// the command.
int OptParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!IsOption(argv[i])) continue;
    const int id = CliFindKeyword(argv[i] + 1, kOptions, kOptionRows, nullptr);
    if (id < 0) {
      ZrPrintMsg(stderr, ZrMsgUnknownOption, argv[i]);
    } else if (id == OptDebug) {
      while (i + 1 < argc && !IsOption(argv[i + 1])) ++i;
    } else if (id == OptPut || id == OptGet) {
      ++i;  // the local file
    }
  }
  return 0;
}

// Takes CU:LDEV in hexadecimal or a plain decimal number: "1A:2F" is 26 * 256 + 47 = 6703, while
// "10" without a colon is ten. A second colon fails, because the part after the first one is then
// no hexadecimal byte. Returns 0 on success and 1 on failure, and a bad colon form leaves the
// target unchanged.
int OptParseLdev(const char* text, int* ldev) {
  const std::string_view t = StrOrEmpty(text);
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return Decimal(text, ldev) ? 0 : 1;
  int cu = 0, low = 0;
  if (!HexByte(t.substr(0, colon), &cu) || !HexByte(t.substr(colon + 1), &low)) return 1;
  *ldev = cu * 256 + low;
  return 0;
}

void OptPrintUsage(void) { ZrPrintMsg(stderr, ZrMsgUsage); }

void OptPrintVersion(void) {
  char version[ZrVersionLen + 1];
  CmnGetVersionString(sizeof version, version);
  ConFPrintf(stdout, "%s\n", version);
  fflush(stdout);
}
