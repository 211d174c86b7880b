// Cell-manager client: binding to the request servers of cell managers
// (port query through the inet service, server table, hello, rights word,
// global options), the request/answer transport with chunked bodies,
// sessions with their session managers, and the configuration store.
//
// Every request is built in the one client message and every answer is
// received into it, so an answer's fields are valid only until the next
// request. Buffers handed out on the heap belong to the caller (safe_free).
#pragma once

#include <cstdint>

struct StrMsg;

// ---------------------------------------------------------------- error codes
// Catalogue set 12. Common codes of this client defined in erh.h:
// ERH_BADPARAM 1001, ERH_INTERNAL 1007 (protocol errors), ERH_BADMSG 1009,
// ERH_FILEACCESS 1012 (also: the session manager closed the connection),
// ERH_BADITEMNAME 1620.
inline constexpr int CSA_ESESSIONSFULL = 1000;  // no session slot (200 in use, or handle >= 200)
inline constexpr int CSA_EREFUSED = 1002;       // value out of range or names a manager host
inline constexpr int CSA_ENOTSUPPORTED = 1003;  // request not supported
inline constexpr int CSA_ENOROW = 1004;         // server row or session handle not in use
inline constexpr int CSA_ENOTFOUND = 1005;      // entry not found
inline constexpr int CSA_EFAILED = 1006;        // operation failed
inline constexpr int CSA_EFORMAT = 1008;        // data of the wrong format
inline constexpr int CSA_EDENIED = 1010;        // operation refused (also: server table full)
inline constexpr int CSA_ECOMM = 1011;          // connection failed or closed by the peer
inline constexpr int CSA_ENOTLISTED = 1013;     // name not in the list, or in use
inline constexpr int CSA_EPORTANSWER = 1601;    // port answer lacks its second field
inline constexpr int CSA_ENOCELL = 1602;        // cell manager not resolvable or not reachable
inline constexpr int CSA_EPORTQUERY = 1603;     // port query failed or gave no valid port
inline constexpr int CSA_ENOCRS = 1604;         // request server not reachable
inline constexpr int CSA_ERUNNING = 1612;       // MCsaInit while the client runs
inline constexpr int CSA_ENOTRUNNING = 1613;    // client not running
inline constexpr int CSA_EINTR = 1617;          // session read or write interrupted
inline constexpr int CSA_EOTHERMOM = 1949;      // host belongs to another manager of managers

// Code of the start message a caller builds for MCsaStartSession.
inline constexpr int MSG_OPTIONS = 2;

// Codes of the list and record messages the queries hand out.
inline constexpr int CSA_DATA_OVERVIEW = 101;
inline constexpr int CSA_DATA_ITEMLIST = 102;
inline constexpr int CSA_DATA_STATUS = 103;
inline constexpr int CSA_DATA_DATALISTS = 104;
inline constexpr int CSA_DATA_BACKUPS = 105;
inline constexpr int CSA_DATA_NOTIFICATIONS = 113;
inline constexpr int CSA_DATA_AMOS = 114;
inline constexpr int CSA_DATA_TORMELOFILES = 115;
inline constexpr int CSA_DATA_COPYSPECS = 116;
inline constexpr int CSA_DATA_CONSOLIDATIONSPECS = 117;
inline constexpr int CSA_DATA_SERVERS = 107;     // list built locally by MCsaGetServers
inline constexpr int CSA_DATA_CDROMS = 108;      // list built locally by MCsaGetCDROMTable
inline constexpr int CSA_DATA_GROUPNAMES = 121;  // list built locally by MCsaGetGroups

// ------------------------------------------------------------------ limits
inline constexpr int CSA_MAX_SERVERS = 50;     // server rows 0 to 49
inline constexpr int CSA_MAX_SESSIONS = 200;   // session handles 0 to 199
inline constexpr int CSA_HOST_LEN = 64;        // host and manager names
inline constexpr int CSA_KEY_LEN = 18;         // session key
inline constexpr int CSA_LIST_BUFFER = 81920;  // caller buffer of MCsaGetGroups

// Rights word of a server (hello answer field 1).
typedef uint32_t CsaAcl;

// Data of a MSG_PROTOCOL answer (traced only).
struct CsaProtocolInfo {
  int protocolType;
  int protocolVersion;
  int moduleVersion;
  char moduleSubversion[33];
  char moduleName[259];
  int protocolFlags;
};

// ------------------------------------------------------------ client state
extern int CsaInitialised;  // 1 from a successful MCsaInit's start to CsaExit
// Set by a caller that starts and stops IPC itself before MCsaInit: the
// client then fetches no global options, leaves its connections out of
// IpcWaitForIpcEvent, and CsaExit closes only row 0's connection.
extern int CsaExternalIpc;

// ---------------------------------------------------------------- binding
// Starts the client and binds the host as row 0: creates the client
// message, starts IPC (unless CsaExternalIpc), resolves the host (1602),
// binds it, fetches the cell's global options (unless CsaExternalIpc) and
// builds the MSG_ID text; registers CsaExit to run at exit. 0, or -1 with
// everything undone (1612 when the client already runs, which stays as it is).
int MCsaInit(const char* host);
// Stops a running client (else nothing): forgets every row, stops IPC (with
// CsaExternalIpc closes row 0's connection only), releases the client message.
void CsaExit(void);
void CsaReleaseMsg(void);
// Binds a host: the row already connected to it, or a row (re)connected
// through a port query and a hello; -1 (1613, 1010 when 50 rows are taken,
// 1602-1604, a remote error). A bind that fails after connecting leaves the
// row not connected and the connection to CsaExit.
int MCsaBindServer(const char* host);
// close 1 closes a row's connection and keeps the row for a later bind;
// close 0 does nothing. Refusals are silent.
void MCsaUnbindServer(int row, int close);
void MCsaUnbindAllServers(int all);  // from row 1, or from row 0 when all
int MCsaGetAcl(int row, CsaAcl* rights);
int MCsaGetInstFlags(int row, int* flags);
// The IPC handle of a connected row's connection into *handle; 0, or -1
// (1613, 1004).
int CsaGetRowHandle(int row, int* handle);
// 1 while the row's connection is usable, else 0; nothing is marked.
int CsaRowConnected(int row);
// While on (1), the row's connection carries a secret: the copies that the
// IPC library keeps of what is sent and received on it are wiped once they
// have served (IPC_FLAG_SECRET), and so are the client message's buffers
// that are freed or moved; 0 ends that, after freeing those buffers wiped
// (a secret may have come where a message belongs), also when a failed
// exchange has closed the row's connection meanwhile. 0, or -1 when the
// client does not run or (on) the row is not connected, with nothing
// marked: the exchange that follows fails on it.
int CsaSetSecret(int row, int on);
// The request-server port from the host's inet service (the connect bounded
// by the BindTimeout alarm), or -1 with 1601, 1602 or 1603.
int GetCSport(const char* host);
void CsaAlarmHandler(int sig);  // SIGALRM during the port query: counts an interrupt only
// Fetches the global options on row 0 into GlobalOptions; 0 or -1.
int HandleGlobals(void);
void MCsaReInitGlobals(void);  // HandleGlobals unless CsaExternalIpc
// Reads and traces the protocol data of the MSG_PROTOCOL answer in the
// client message.
void CsaReadProtocolData(CsaProtocolInfo* info);

// -------------------------------------------------------------- transport
// Exchanges of the request the client's operations prepared in the client
// message, on a row's connection. The answer ends with a result whose remote
// error becomes the marked error; an error already marked also fails.
// Failures: 1011 when the connection failed or closed, 1007 for an answer
// out of protocol. A failure before the answer's result arrived closes the
// row's connection (it would be out of step), so later requests on the row
// fail with 1004; after a remote error the connection stays usable.
int SarAnswer(int row);
// A data message of the code, then the result: its text in *data (the
// caller frees it), or -1 and NULL.
int SarQuery(int row, char** data, int code);
// Chunks until the result: the body length (a text counts its appended NULs,
// a UTF-16 text is converted to UTF-8) and the body in *buffer (the caller
// frees it), or -1 and NULL.
int SarReceivebuf(int row, char** buffer, int binary);
// Sends the request, then the body in chunks (a text without its UTF-16
// byte-order mark), then reads the result.
int SarSendbuf(int row, const void* data, int length, int binary);
// IPC_WAIT_TCP_READABLE when a message waits on the handle, else -1.
int CsaIsMessage(int handle);

// --------------------------------------------------------------- sessions
// Session types accepted by MCsaStartSession: 0 to 17 except these.
inline constexpr int CSA_SESSION_TYPE_MAX = 17;
inline constexpr int CSA_SESSION_BAR1 = 7;  // started from a "-bar" start message
inline constexpr int CSA_SESSION_BAR2 = 8;

// A session is named by the IPC handle of its session-manager connection,
// which must be below CSA_MAX_SESSIONS (else 1004, or 1000 on start).
//
// Starts a session from a MSG_OPTIONS start message (NULL: the default
// message's text) through the row's request server, connects to its session
// manager (a "-bar" session retries one new start when that fails) and
// identifies with the MSG_ID text. The handle, or -1 with no session
// recorded (1613, 1004, 1001 type, 1000 full, 1009 start message, 1602).
int MCsaStartSession(int row, int type, const char* startMsg);
// Joins the running session of key, recording the type the answer names
// (any whole int; 1009 when it is none): the handle, or -1 (checks as
// MCsaStartSession; 1011 when its manager cannot be reached).
int MCsaConnectSession(int row, const char* key);
// The session's key, held by the client until the handle is reused; NULL
// with 1613 or 1004.
const char* MCsaGetSessionKey(int handle);
// The next session message as a heap text in *text (the caller frees it);
// -1 with 1012 when the manager closed, 1617 when a signal interrupted
// the read (the connection stays usable), else 1011.
int MCsaRead(int handle, char** text);
int MCsaWrite(int handle, const char* text);  // the whole StrMsg text; 1617 / 1011
// Closes gracefully (drains what the manager still sends) and forgets the
// session; close failures are not reported.
int MCsaDisconnectSession(int handle);
int MCsaGetSessionOverview(int row, char** data);  // data message 101, caller frees
int MCsaGetSessionStatus(int row, const char* sessionId, char** data);  // 103, caller frees
int MCsaSignalSession(int row, int handle, unsigned signal);

// ----------------------------------------------------- configuration store
// Lock arguments are validated only; nothing is locked on the cell manager.
inline constexpr int CSA_LOCK = 1;
inline constexpr int CSA_UNLOCK = 2;

// Every operation returns 0 or -1 (checks: running 1613, row 1004, then the
// identifiers, before anything is sent). Bodies of single file 28 and of
// groups 42 and 43 are handed out as binary, other bodies as NUL-ended text;
// every text or list handed out is the caller's to free (safe_free), and
// NULL after a failure.
int MCsaGetSingleFile(int row, int id, char** text, int lock);
int MCsaSingleFileLock(int row, int id, int lockType);
int MCsaPutSingleFile(int row, int id, const char* text);
int MCsaPutSingleFileAndPushToMoM(int row, int id, const char* text);
int MCsaGetCustomFile(int row, int id, const char* name, char** text, int lock);
int MCsaPutCustomFile(int row, int id, const char* name, const char* text);
int MCsaRemoveCustomFile(int row, int id, const char* name);

// With length: the bytes of the text handed out (the NULs put after a body
// included), for a caller that wipes them all.
int MCsaGetGroupItem(int row, int group, const char* item, char** text, int lock,
                     int* length = nullptr);
int MCsaGetBinaryGroupItem(int row, int group, const char* item, char** data, int* length,
                           int lock);
int MCsaGroupItemLock(int row, int group, const char* item, int lockType);
int MCsaPutGroupItem(int row, int group, const char* item, const char* text, int mode);
int MCsaPutBinaryGroupItem(int row, int group, const char* item, const void* data, int length,
                           int mode);
int MCsaRemoveGroupItem(int row, int group, const char* item, int flag);
int CsaRenameGroupItem(int row, int group, const char* oldName, const char* newName, int flag);
// typeName: "datalist", "schedule", "template" or "tempschedule"; itemName:
// an integration type name, a blank and the item (CmnItemFromTname).
int MCsaGetTypeItem(int row, const char* typeName, const char* itemName, char** text, int lock);
int MCsaGetTypeItemLock(int row, const char* typeName, const char* itemName, int lockType);
int MCsaPutTypeItem(int row, const char* typeName, const char* itemName, const char* text,
                    int mode);
int MCsaRemoveTypeItem(int row, const char* typeName, const char* itemName, int flag);

int CsaGetGroupList(int row, int group, char** list);
int MCsaGetListForType(int row, const char* typeName, const char* subtype, char** list);
int MCsaGetDatalists(int row, char** list);
int MCsaGetFilteredDatalists(int row, char** list, unsigned long filter);
int MCsaGetTemplates(int row, char** list);
int MCsaGetBackups(int row, int number, char** list);
int MCsaGetNotifications(int row, char** list);
int MCsaGetAmos(int row, char** list);
int MCsaGetTormeloBackupFiles(int row, char** list);
int MCsaGetScheduledCopySpecs(int row, char** list);
int MCsaGetScheduledConsolidationSpecs(int row, char** list);
int MCsaGetClientInfo(int row, const char* first, const char* second, char** text);
int MCsaGetTeraByteDatabase(int row, char** data, int* length);

// Group-name list in single file 17. MCsaGetGroups builds a list message of
// code 121 in *list (a caller buffer of CSA_LIST_BUFFER bytes) or, when
// *list is NULL, in a new buffer the caller frees. MCsaRemoveGroup of a
// name not listed fails with 1013 and leaves the file unchanged.
int MCsaGetGroups(int row, char** list);
int MCsaAddGroup(int row, const char* name);
int MCsaRemoveGroup(int row, const char* name);

// ------------------------------------------------- administration requests
// Each needs the running client (1613) and a row in use (1004). An operation
// with an error-text output sets *errText (may be NULL) to NULL, and after a
// failure other than 1011 to the first answer field after the error
// quadruple: a text inside the client message, valid until the next request.
int MCsaRedebug(int row, const char* first, const char* second, const char* third);
int MCsaImportHost(int row, const char* host, int flags, const char** errText);
int MCsaImportHostEx(int row, const char* host, int ndmpType, int port, const char* user,
                     const char* password, int flags, const char** errText);
int MCsaExportHost(int row, const char* host, unsigned value, const char** errText);
int MCsaUpdateHost(int row, const char* host, unsigned value, const char** errText);
int MCsaImportCluster(int row, const char* cluster, const char** errText);
int MCsaImportClusterNode(int row, const char* first, const char* second, const char** errText);
int MCsaImportClusterVS(int row, const char* first, const char* second, const char** errText);
int MCsaExportCluster(int row, const char* cluster, const char** errText);
int MCsaExportClusterNode(int row, const char* first, const char* second, const char** errText);
int MCsaExportClusterVS(int row, const char* first, const char* second, const char** errText);
int MCsaImportInstallServer(int row, const char* host, const char** errText);
int MCsaExportInstallServer(int row, const char* host, const char** errText);
// Runs a command on the row's cell manager: its result in *result (an
// answer without it is a protocol error, 1007).
int MCsaExec(int row, const char* command, int* result);
int MCsaIsRunning(int row, int number);

// ------------------------------------------ manager of managers and servers
// Status of a server in the server list.
inline constexpr int CSA_STATUS_ALLRIGHTS = 0;    // bound; its rights word has every bit set
inline constexpr int CSA_STATUS_UNREACHABLE = 1;  // could not be bound
inline constexpr int CSA_STATUS_BOUND = 2;
inline constexpr int CSA_STATUS_NOPORT = 3;  // its port answer lacked the second field (1601)

// Binds every member listed in single file 8 of the cell manager (closing
// the other rows first) and builds the server list (code 107: per server
// host, status, manager, answerValue, answerText, answerInfo, installation
// flags; an unreachable one as host, status, "-", -1, "-", "-", 0) in *list:
// the caller's buffer of CSA_LIST_BUFFER bytes, or a new one (caller frees)
// when *list is NULL. 0 or -1.
int MCsaGetServers(char** list);
// Makes the host a member of this cell's manager of managers: lists it in
// single file 8 of row 0 and names the cell manager in the host's single
// file 16. -1 with 1949 when the host names another manager.
int MCsaImportServer(const char* host);
// Removes the host from the member list (the kept lines end in LF CR) and
// empties its single file 16. -1 with 1002 for a manager or the cell
// manager itself, 1013 for a host not listed.
int MCsaExportServer(const char* host);
// The CD-ROM list (code 108: four fields per usable line of single file 26
// of the row), in *list as MCsaGetServers builds it. 0 or -1.
int MCsaGetCDROMTable(int row, char** list);
// The manager of managers (the central media database host) named in the
// server configuration, in host (CSA_HOST_LEN + 1 bytes): "" when the file
// is missing or blank or names the local host. With row not NULL a named
// host is bound and its row handed out (-1 when nothing was bound); a failed
// bind returns -1.
int MCsaBindMomServer(int* row, char* host);
int MCsaBindCMMDBServer(int* row, char* host);

// The text steps of the member-list and CD-ROM operations, apart from their
// requests. Heap texts are the caller's (safe_free); NULL without memory.
//
// The member list with host added as MCsaImportServer writes it: an empty
// list starts with the manager's line; a host already listed adds nothing.
char* CsaMemberListAdd(const char* list, const char* manager, const char* host);
// The member list without host as MCsaExportServer writes it: every other
// line that is not blank, trimmed and ended by LF CR; *matched counts the
// lines removed.
char* CsaMemberListRemove(const char* list, const char* host, int* matched);
// Adds the CD-ROM entries of a table text to the list message: a line split
// at ';' gives an entry of its first four parts, trimmed, when the first
// three are not blank (a missing fourth is empty). 0, or -1 when full.
int CsaCdromEntries(StrMsg* list, const char* table);
