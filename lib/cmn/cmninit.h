// Process start-up and shut-down of the common runtime: the process identity,
// build information, host names, the product's service port, version and
// product strings, and the validators of configuration-store numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

struct hostent;

// ---------------------------------------------------------------------------
// Build information and product constants
// ---------------------------------------------------------------------------

inline constexpr char CmnBuildNumber[] = "331";
inline constexpr time_t CmnBuildTime = 1151975007;  // 2006-07-04 01:03:27 UTC
inline constexpr char CmnProductVersion[] = "A.06.00";
inline constexpr char CmnProductName[] = "Tessaly Mirovane Quellan II";

struct CmnBuildInfoRec {
  const char* buildNumber;  // "331"
  time_t buildTime;         // seconds since the epoch
  const char* ident;        // identification string of the build
};

inline constexpr CmnBuildInfoRec CmnBuildInfo = {
    CmnBuildNumber, CmnBuildTime, "@(#) Tessaly Mirovane Quellan II A.06.00, internal build 331"};

// ---------------------------------------------------------------------------
// Process identity
// ---------------------------------------------------------------------------

inline constexpr size_t CmnNameLen = 255;      // program name, component
inline constexpr size_t CmnUserLen = 20;       // user and group names
inline constexpr size_t CmnHostLen = 64;       // node names, cell manager host
inline constexpr size_t CmnItemNameLen = 255;  // item names of the configuration store

// Filled by CmnInit; every text stays valid (and NUL-terminated) for the whole
// run. Before CmnInit: program "(LibCmn.lib)", user, group and cell manager
// host "unnamed", node names "hostname_unknown". Other modules read the fields directly. The
// catalogue language is kept by the catalogue (nls.h).
struct CmnIdentityRec {
  char progName[CmnNameLen + 1];       // "(LibCmn.lib)" until set
  char component[CmnNameLen + 1];      // "" until set
  char userName[CmnUserLen + 1];       // effective user, "unnamed"
  char groupName[CmnUserLen + 1];      // effective group, "unnamed"
  char nodeName[CmnHostLen + 1];       // error reports, hello
  char localNodeName[CmnHostLen + 1];  // trace file, IPC, object names
  char csHost[CmnHostLen + 1];         // cell manager host, "unnamed"
  int32_t servicePort;                 // 0 until CmnGetServicePort
  int32_t cwEnabled;                   // cluster flags: 1 when ZX3CWENABLED is "1"
  int32_t cwClusterAware;
};

extern CmnIdentityRec CmnIdentity;

// ---------------------------------------------------------------------------
// Start-up and shut-down
// ---------------------------------------------------------------------------

// Starts the runtime in this order: /dev/null on each closed standard
// descriptor (0, 1, 2), the platform hook, the locale, the local
// host names, the cell manager host of the client configuration, program
// name and component, the user, the variables of the rc file, the StrMsg
// size settings, tracing, the catalogue, the error state (threshold), the
// cluster flags. 0 = started, -1 = failed (platform hook, catalogue or
// cluster start); what was started before a failure stays.
int CmnInit(const char* progId, const char* component, const char* dbgPostfix,
            const char* dbgRanges, const char* dbgSelect, int threshold);
// Safe to call more than once (also runs from exit handlers).
void CmnExit();
// Short start without catalogue and tracing: 0 / -1.
int CmnInitBasic(const char* progId);
[[noreturn]] void CmnExitProcess(int status);

int CmnPlatformInit();
void CmnPlatformExit();
int CmnCheckCwEnabled();
int CmnInitCw();

void CmnSetProgName(const char* name);
const char* CmnGetProgName();
void CmnSetComponent(const char* component);
const char* CmnGetComponent();
int CmnSetDebug(const char* ranges, unsigned threshold);
int CmnGetUserInfo();

// "%s %s %s %s %s %s" of uname's fields and an empty text, "UNKNOWN" when
// uname fails; cut to the buffer (size 0 writes nothing).
void CmnGetUname(char* buf, size_t size);

// gethostname, lower-cased, at most 64 characters and cut to the buffer; an
// empty name (and an error-log entry) on failure.
void GetNodename(char* buf, size_t size);
void GetLocalNodename(char* buf, size_t size);

// ---------------------------------------------------------------------------
// Host names and the service port
// ---------------------------------------------------------------------------

struct hostent* CmnGetHostByName(const char* name);
// Official name of the entry (64 chars) in a static buffer, NULL for none.
const char* CmnHostEntName(const struct hostent* entry);
// Official lower-case name in a static buffer valid until the next call, or
// NULL when the name does not resolve.
const char* CmnResolveHostName(const char* name);
// 1 resolved, 0 not resolved (out = copy of name), -1 for a NULL name. The
// caller frees out with safe_free.
signed char CmnExpandHostName(const char* name, char** out);

inline constexpr char CmnServiceName[] = "vorn";
inline constexpr int CmnDefaultServicePort = 5555;
// Port of the product's inet service ("vorn"/tcp, else 5555), cached.
int CmnGetServicePort();

// Cell manager host from the client configuration: 0 and a heap text in out
// (caller frees with safe_free), or -1 with error 2001 marked.
inline constexpr char CmnCellServerFile[] = "cell_server";
int CliReadCSHost(char** out);
// Manager-of-managers host from the server configuration: 0 / -1.
inline constexpr char CmnMomServerFile[] = "cell/mom_server";
int CliReadMCMHost(char** out);

// Exports the entries of the installation's ".vornrc" into the environment.
inline constexpr char CmnVornRcFile[] = ".vornrc";
void ExportVornRcVariables();

void CmnSleep(unsigned kind);
void CmnNullPrintf(const char* format, ...);

// ---------------------------------------------------------------------------
// Validators of the configuration store
// ---------------------------------------------------------------------------

int CmnValidItemName(const char* name);
// text: an integration type name, a blank, an item name. kind: "datalist",
// "schedule", "template" or "tempschedule". item holds CmnItemNameLen + 1.
int CmnItemFromTname(int* group, char* item, const char* kind, const char* text);
int CmnValidSingleFile(int number);
int CmnValidGroup(int number);

// ---------------------------------------------------------------------------
// Version and product strings
// ---------------------------------------------------------------------------

// Both write the empty text when the whole text does not fit; nothing at all
// for a size of 0 or less.
void CmnGetVersionString(long size, char* buf);
void CmnGetProductString(long size, char* buf);
// Negative, 0 or positive; components compared byte-wise.
int CmnCompareVersions(const char* a, const char* b);
// texts: "<name> <version>"; 1 when both meet the table's minimum.
int IsCompatible(const char* compA, const char* textA, const char* compB, const char* textB);
