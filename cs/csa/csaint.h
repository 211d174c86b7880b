// Internals shared by the files of the cell-manager client and its tests:
// the wire codes, the client's state tables, and the packet level under
// the exchanges.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "csa.h"
#include "strmsg.h"

// ------------------------------------------------------------ message codes
inline constexpr int MSG_ID = 0;          // hello / identification
inline constexpr int MSG_RESULT = 5;      // error quadruple, then the answer's fields
inline constexpr int MSG_DATA = 24;       // announces one raw chunk
inline constexpr int MSG_PROTOCOL = 267;  // protocol exchange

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
// Administration requests.
inline constexpr int CSA_REQ_REDEBUG = 227;
inline constexpr int CSA_REQ_IMPORTHOST = 228;
inline constexpr int CSA_REQ_EXPORTHOST = 229;
inline constexpr int CSA_REQ_UPDATEHOST = 231;
inline constexpr int CSA_REQ_EXEC = 234;
inline constexpr int CSA_REQ_ISRUNNING = 235;
inline constexpr int CSA_REQ_IMPORTCLUSTER = 246;
inline constexpr int CSA_REQ_IMPORTCLUSTERNODE = 247;
inline constexpr int CSA_REQ_IMPORTCLUSTERVS = 248;
inline constexpr int CSA_REQ_EXPORTCLUSTER = 249;
inline constexpr int CSA_REQ_EXPORTCLUSTERNODE = 250;
inline constexpr int CSA_REQ_EXPORTCLUSTERVS = 251;
inline constexpr int CSA_REQ_IMPORTHOSTEX = 258;
inline constexpr int CSA_REQ_IMPORTINSTALLSERVER = 261;
inline constexpr int CSA_REQ_EXPORTINSTALLSERVER = 262;

// ------------------------------------------------------------------ limits
inline constexpr int CSA_TEXT_LEN = 255;        // answerText, answerInfo, official host name
inline constexpr int CSA_CHUNK_MAX = 81920;     // largest chunk the client sends
inline constexpr int CSA_CHUNK_SLACK = 6;       // extra room for every received chunk
inline constexpr int CSA_MSGID_SIZE = 256;      // MSG_ID text buffer
inline constexpr int CSA_PRODUCT_SIZE = 256;    // product text buffer
inline constexpr int CSA_GROUPNAMES_FILE = 17;  // single file of the group-name list
inline constexpr int CSA_MEMBERS_FILE = 8;      // member list of a manager of managers
inline constexpr int CSA_MOM_FILE = 16;         // a member's manager of managers
inline constexpr int CSA_CDROM_FILE = 26;       // CD-ROM table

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
extern StrMsg* CsaClientMsg;  // the client message
extern char CsaProductText[CSA_PRODUCT_SIZE];
extern char CsaMsgIdText[CSA_MSGID_SIZE];  // the MSG_ID message text
extern CsaServerEntry CsaServerTable[CSA_MAX_SERVERS];
extern int CsaServerCount;
extern CsaSessionEntry CsaSessionTable[CSA_MAX_SESSIONS];
extern int CsaSessionCount;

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
// The received packet's length (0 for an empty packet), or -1: the end of
// the stream is 1011, a packet larger than the capacity a protocol error
// (1007).
int ReceiveData(int row, void* buffer, int capacity);

// Trace levels.
inline constexpr int CSA_LVL_CALL = 20;   // requests, options, packets
inline constexpr int CSA_LVL_RETRY = 22;  // retried session start
inline constexpr int CSA_LVL_BIND = 23;   // binding and protocol exchange
inline constexpr int CSA_LVL_FAIL = 4;    // broken transport
inline constexpr int CSA_LVL_STORE = 20;  // lock calls that send nothing
inline constexpr int CSA_LVL_CELL = 10;   // member list and configured servers
inline constexpr int CSA_LVL_ADMIN = 30;  // administration requests and their error texts

// Marks the internal error of a protocol error (1007) after tracing why.
void csaI_protocolError(const char* fn, const char* why);
// Marks a bad message (1009) after tracing why: an answer whose number does
// not read whole and in range.
void csaI_badMessage(const char* fn, const char* why);
// A port from the network: its value when the whole text is a number from 1
// to 65535, else -1.
int csaI_port(const char* text);
// Builds the MSG_PROTOCOL request in the client message.
int csaI_protocolRequest(void);
// Checks the MSG_PROTOCOL answer in the client message: code, error
// quadruple, protocol data. 0 or -1.
int csaI_protocolAnswer(void);
// 0 when value is one of the two allowed, else 1001 (severity 1) and -1.
int csaI_checkArg(const char* fn, int value, int first, int second);
// The client message's text for the caller: taken over when the message owns
// it, else a copy in (length + 2) x factor bytes.
char* csaI_takeText(int factor);
// Ends the client and forgets what outlives CsaExit (session rows, the
// external-IPC setting): the state of a fresh process, for tests.
void csaI_reset(void);
// The client runs (else 1613) and 0 <= index < limit (else 1004); 0 or -1.
int csaI_checkIndex(const char* fn, int index, int limit);
// A text without leading and trailing white space.
std::string_view csaI_trim(std::string_view s);
// The lines (ended by LF) of a text that are not blank, each trimmed.
std::vector<std::string_view> csaI_lines(std::string_view text);
// A text single file of the row, read with the lock flag; 0 or -1.
int csaI_readSingle(int row, int id, int lock, std::string& text);

// A list message built locally (server list, CD-ROM list, group names): in
// the caller's buffer of CSA_LIST_BUFFER bytes when *list is not NULL, else
// in a new buffer that csaI_listEnd hands out.
struct CsaList {
  StrMsg msg;
  char* caller;
  int rc;  // 0 while every field fitted
};
void csaI_listStart(CsaList* l, char** list, int code);
// Packs fields as StrMsgPack does, once every earlier add fitted.
void csaI_listPack(CsaList* l, const char* fmt, ...);
// 0 and the list in *list, or -1 with 1006 marked when a field did not fit
// (a new buffer is then freed).
int csaI_listEnd(CsaList* l, char** list, const char* fn);
