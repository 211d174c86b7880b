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

// ------------------------------------------------------------ message codes
inline constexpr int MSG_ID = 0;          // hello / identification
inline constexpr int MSG_RESULT = 5;      // error quadruple, then the answer's fields
inline constexpr int MSG_DATA = 24;       // announces one raw chunk
inline constexpr int MSG_PROTOCOL = 267;  // protocol exchange
inline constexpr int MSG_OPTIONS = 2;     // start message of a session (built by the caller)

// Inet service.
inline constexpr int CSA_MSG_START = 2;     // start request of a service
inline constexpr int CSA_MSG_PORT = 109;    // port answer
inline constexpr int CSA_SERVICE_CRS = 15;  // the request server

// Request-server requests (the global-options request is CSA_REQ_OPTIONS,
// its answer OptMsgCode of globopt.h).
inline constexpr int CSA_REQ_GETSINGLE = 202;
inline constexpr int CSA_REQ_PUTSINGLE = 203;
inline constexpr int CSA_REQ_STARTSESSION = 205;
inline constexpr int CSA_REQ_CONNECTSESSION = 207;
inline constexpr int CSA_REQ_OVERVIEW = 209;
inline constexpr int CSA_REQ_STATUS = 210;
inline constexpr int CSA_REQ_GROUPLIST = 211;
inline constexpr int CSA_REQ_DATALISTS = 212;
inline constexpr int CSA_REQ_BACKUPS = 213;
inline constexpr int CSA_REQ_GETITEM = 214;
inline constexpr int CSA_REQ_PUTITEM = 215;
inline constexpr int CSA_REQ_REMOVEITEM = 216;
inline constexpr int CSA_REQ_RENAMEITEM = 219;
inline constexpr int CSA_REQ_OPTIONS = 225;
inline constexpr int CSA_REQ_SIGNAL = 236;
inline constexpr int CSA_REQ_TEMPLATES = 238;
inline constexpr int CSA_REQ_NOTIFICATIONS = 244;
inline constexpr int CSA_REQ_TORMELOFILES = 254;
inline constexpr int CSA_REQ_PUTSINGLEMOM = 256;
inline constexpr int CSA_REQ_PUTBINITEM = 257;
inline constexpr int CSA_REQ_GETCUSTOM = 259;
inline constexpr int CSA_REQ_PUTCUSTOM = 260;
inline constexpr int CSA_REQ_GETBINITEM = 263;
inline constexpr int CSA_REQ_REMOVECUSTOM = 264;
inline constexpr int CSA_REQ_CLIENTINFO = 265;
inline constexpr int CSA_REQ_AMOS = 266;
inline constexpr int CSA_REQ_COPYSPECS = 270;
inline constexpr int CSA_REQ_CONSOLIDATIONSPECS = 271;
inline constexpr int CSA_REQ_FILTEREDDATALISTS = 275;
inline constexpr int CSA_REQ_TERABYTEDB = 280;

// Data messages answered by the queries.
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
inline constexpr int CSA_DATA_GROUPNAMES = 121;  // list built locally by MCsaGetGroups

// ------------------------------------------------------------------ limits
inline constexpr int CSA_MAX_SERVERS = 50;
inline constexpr int CSA_MAX_SESSIONS = 200;
inline constexpr int CSA_HOST_LEN = 64;         // host and manager names
inline constexpr int CSA_TEXT_LEN = 255;        // answerText, answerInfo, official host name
inline constexpr int CSA_KEY_LEN = 18;          // session key
inline constexpr int CSA_CHUNK_MAX = 81920;     // largest chunk the client sends
inline constexpr int CSA_CHUNK_SLACK = 6;       // extra room for every received chunk
inline constexpr int CSA_LIST_BUFFER = 81920;   // caller buffer of MCsaGetGroups
inline constexpr int CSA_MSGID_SIZE = 256;      // MSG_ID text buffer
inline constexpr int CSA_PRODUCT_SIZE = 256;    // product text buffer
inline constexpr int CSA_GROUPNAMES_FILE = 17;  // single file of the group-name list

// Rights word of a server (hello answer field 1).
typedef uint32_t CsaAcl;

// One row of the server table; row 0 is the cell manager.
struct CsaServerEntry {
  int connected;  // 1 while the connection is usable
  CsaAcl rights;
  char host[256];  // as bound, at most CSA_HOST_LEN characters
  int crsPort;
  int ipcHandle;
  int answerValue;                    // hello field 2
  int status;                         // written by MCsaGetServers only
  char answerText[CSA_TEXT_LEN + 1];  // hello field 3 from its last blank on
  char manager[CSA_HOST_LEN + 1];     // hello field 6
  char answerInfo[CSA_TEXT_LEN + 1];  // hello field 4
  int instFlags;                      // hello field 5
};

// Data of a MSG_PROTOCOL answer (traced only).
struct CsaProtocolInfo {
  int protocolType;
  int protocolVersion;
  int moduleVersion;
  char moduleSubversion[33];
  char moduleName[259];
  int protocolFlags;
};

// One row of the session table, indexed by the session-manager connection's
// IPC handle.
struct CsaSessionEntry {
  int inUse;
  int type;
  int smPort;
  char cookie[8];
  char key[CSA_KEY_LEN + 1];
};

// ------------------------------------------------------------ client state
extern int CsaInitialised;    // 1 from a successful MCsaInit's start to CsaExit
extern int CsaExternalIpc;    // set by a caller that starts and stops IPC itself
extern StrMsg* CsaClientMsg;  // the client message
extern char CsaProductText[CSA_PRODUCT_SIZE];
extern char CsaMsgIdText[CSA_MSGID_SIZE];  // the MSG_ID message text
extern CsaServerEntry CsaServerTable[CSA_MAX_SERVERS];
extern int CsaServerCount;
extern CsaSessionEntry CsaSessionTable[CSA_MAX_SESSIONS];
extern int CsaSessionCount;

// ---------------------------------------------------------------- binding
int MCsaInit(const char* host);
void CsaExit(void);
void CsaReleaseMsg(void);
int MCsaBindServer(const char* host);  // row index or -1
void MCsaUnbindServer(int row, int close);
void MCsaUnbindAllServers(int all);
int MCsaGetAcl(int row, CsaAcl* rights);
int MCsaGetInstFlags(int row, int* flags);
int GetCSport(const char* host);  // request-server port or -1
void CsaAlarmHandler(int sig);
int HandleGlobals(void);
void MCsaReInitGlobals(void);
void CsaReadProtocolData(CsaProtocolInfo* info);  // from the client message

// Checks shared by the requests: the client runs (1613) and the row is in
// use and connected (1004), marked with the caller's name; 0 or -1.
int CsaCheckRow(int row, const char* fn);
// Starts a request in the client message: the code, then one field per
// StrMsgPack letter of fmt (NULL: none). 0, or -1 with 1007 marked.
int CsaRequest(int code, const char* fmt, ...);

// -------------------------------------------------------------- transport
// Packet level on a row's connection; failures mark or promote 1011.
int SendMsg(int row);
int ReceiveMsg(int row);
int SendData(int row, const void* data, int length);
// The received packet's length (0 for an empty packet), or -1. A packet
// larger than the capacity is a protocol error (1007).
int ReceiveData(int row, void* buffer, int capacity);

int SarAnswer(int row);
int SarQuery(int row, char** data, int code);
// The body length (a text counts its appended NULs) and a heap buffer, or -1.
int SarReceivebuf(int row, char** buffer, int binary);
int SarSendbuf(int row, const void* data, int length, int binary);
int CsaIsMessage(int handle);

// --------------------------------------------------------------- sessions
// Session types accepted by MCsaStartSession: 0 to 17 except these.
inline constexpr int CSA_SESSION_TYPE_MAX = 17;
inline constexpr int CSA_SESSION_BAR1 = 7;  // started from a "-bar" start message
inline constexpr int CSA_SESSION_BAR2 = 8;

int MCsaStartSession(int row, int type, const char* startMsg);  // handle or -1
int MCsaConnectSession(int row, const char* key);               // handle or -1
const char* MCsaGetSessionKey(int handle);
int MCsaRead(int handle, char** text);
int MCsaWrite(int handle, const char* text);
int MCsaDisconnectSession(int handle);
int MCsaGetSessionOverview(int row, char** data);
int MCsaGetSessionStatus(int row, const char* sessionId, char** data);
int MCsaSignalSession(int row, int handle, unsigned signal);

// ----------------------------------------------------- configuration store
// Lock arguments are validated only; nothing is locked on the cell manager.
inline constexpr int CSA_LOCK = 1;
inline constexpr int CSA_UNLOCK = 2;

// Every operation returns 0 or -1 (checks: running 1613, row 1004, then the
// identifiers, before anything is sent). Bodies of single file 28 and of
// groups 42 and 43 are handed out as binary, other bodies as NUL-ended text.
int MCsaGetSingleFile(int row, int id, char** text, int lock);
int MCsaSingleFileLock(int row, int id, int lockType);
int MCsaPutSingleFile(int row, int id, const char* text);
int MCsaPutSingleFileAndPushToMoM(int row, int id, const char* text);
int MCsaGetCustomFile(int row, int id, const char* name, char** text, int lock);
int MCsaPutCustomFile(int row, int id, const char* name, const char* text);
int MCsaRemoveCustomFile(int row, int id, const char* name);

int MCsaGetGroupItem(int row, int group, const char* item, char** text, int lock);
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
// *list is NULL, in a new buffer handed out.
int MCsaGetGroups(int row, char** list);
int MCsaAddGroup(int row, const char* name);
int MCsaRemoveGroup(int row, const char* name);
