// Internals shared by the files of the cell-manager client and its tests:
// the wire codes, the client's state tables, and the packet level under
// the exchanges.
#pragma once

#include <cstddef>

#include "csa.h"

struct StrMsg;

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

// ------------------------------------------------------------------ limits
inline constexpr int CSA_TEXT_LEN = 255;        // answerText, answerInfo, official host name
inline constexpr int CSA_CHUNK_MAX = 81920;     // largest chunk the client sends
inline constexpr int CSA_CHUNK_SLACK = 6;       // extra room for every received chunk
inline constexpr int CSA_MSGID_SIZE = 256;      // MSG_ID text buffer
inline constexpr int CSA_PRODUCT_SIZE = 256;    // product text buffer
inline constexpr int CSA_GROUPNAMES_FILE = 17;  // single file of the group-name list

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

// Marks the internal error of a protocol error (1007) after tracing why.
void csaI_protocolError(const char* fn, const char* why);
// A port from the network: its value when the whole text is a number from 1
// to 65535, else -1.
int csaI_port(const char* text);
// Builds the MSG_PROTOCOL request in the client message.
int csaI_protocolRequest(void);
// Checks the MSG_PROTOCOL answer in the client message: code, error
// quadruple, protocol data. 0 or -1.
int csaI_protocolAnswer(void);
// Copies at most max characters of text (NULL: empty) into dest of size > max.
void csaI_copy(char* dest, const char* text, size_t max);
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
