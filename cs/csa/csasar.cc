// Request and answer transport on a request-server connection: packets,
// the four exchange patterns and the chunked bodies.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "csa.h"
#include "csaint.h"
#include "dbg.h"
#include "erh.h"
#include "ipc.h"
#include "safemem.h"
#include "str.h"
#include "strconv.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cs/csa/csasar.cc /main/1 2026/12/12 vorn $";

namespace {

int HandleOf(int row) { return CsaServerTable[row].ipcHandle; }

// A packet that could not be sent or received: -1 promotes 1011, 0 (the
// peer closed) marks it.
int Failed(int result, const char* fn, const char* onError, const char* onClose) {
  DBG_TRACE(CSA_LVL_FAIL, "%s", result < 0 ? onError : onClose);
  if (result < 0)
    ERH_PROMOTE(CSA_ECOMM);
  else
    ERH_MARK(CSA_ECOMM, 0, fn, ERH_SEV_2);
  return -1;
}

int SendFailed(int result, const char* fn) {
  return Failed(result, fn, "Got CLOSE on send", "Got 0 on send --> close");
}

int ReceiveFailed(int result, const char* fn) {
  return Failed(result, fn, "Receive failed", "Got CLOSE on receive");
}

// An exchange that failed before its answer's result arrived may leave the
// rest of the answer on the connection, where the next request would take
// it for its own: the connection is closed, so that later requests on the
// row fail (1004) and the error marked first stays. A bind in progress
// (row not yet connected) closes its connection itself.
int OutOfStep(int row) {
  CsaServerEntry& e = CsaServerTable[row];
  if (e.connected) {
    DBG_TRACE(CSA_LVL_FAIL, "Answer not read to its result: connection %d closed", e.ipcHandle);
    IpcCloseConnection(e.ipcHandle);
    e.connected = 0;
  }
  return -1;
}

// Reads the error quadruple of the received MSG_RESULT as the server packs
// one ("%d%d%s%s"): its code, and whether its severity reads within the
// severities. A message that holds none (fewer than four fields: 1007; a
// code that is no whole number: 1009) is another message sent with the
// result's code, a data announcement or a list whose first name is no
// number, and the real result is still to come: -1, the row's connection
// out of step. The parse is started again for the unpack.
int ReadQuadruple(int row, const char* fn, int* code, bool* severityRead) {
  char* field[ERH_PACK_FIELDS] = {};
  if (StrMsgParseFields(CsaClientMsg, ERH_PACK_FIELDS, &field[0], &field[1], &field[2],
                        &field[3]) != 0) {
    csaI_protocolError(fn, "error quadruple missing");
    return OutOfStep(row);
  }
  if (StrToIntInRange(field[0], INT_MIN, INT_MAX, code) != 1) {
    csaI_badMessage(fn, "error code not a whole number");
    return OutOfStep(row);
  }
  int severity = 0;
  *severityRead = StrToIntInRange(field[1], ERH_SEV_PLAIN, ERH_SEV_4, &severity) == 1;
  StrMsgParseStart(CsaClientMsg, nullptr);
  return 0;
}

// The received message of the given code must be MSG_RESULT holding its
// error quadruple: unpacks it; -1 when an error is marked afterwards.
// Another message leaves the row's connection out of step.
int Result(int row, int code, const char* fn) {
  if (code != MSG_RESULT) {
    csaI_protocolError(fn, "MSG_RESULT expected");
    return OutOfStep(row);
  }
  int error = 0;
  bool severityRead = false;
  if (ReadQuadruple(row, fn, &error, &severityRead) != 0) return -1;
  ErhUnpackMsgL(CsaClientMsg);
  return ErhErrno() != 0 ? -1 : 0;
}

// A MSG_RESULT received in place of the data message of a query ends the
// answer only as a remote error beyond doubt: its code not 0 and its
// severity within the severities. A list of records named by numbers sent
// with the result's code reads as a quadruple too, with a time where the
// severity stands, or, its first record named 0, as a success, which no
// server sends in place of the data: the real result is then still to come.
int ResultInPlaceOfData(int row, const char* fn) {
  if (ErhErrno() != 0) ERH_CLEAR();
  int error = 0;
  bool severityRead = false;
  if (ReadQuadruple(row, fn, &error, &severityRead) != 0) return -1;
  if (error == 0 || !severityRead) {
    csaI_protocolError(fn, "data message expected");
    return OutOfStep(row);
  }
  ErhUnpackMsgL(CsaClientMsg);
  return -1;
}

// The row's connection carries a secret (CsaSetSecret): the blocks that
// held a body received on it are wiped before they are freed or moved.
bool Secret(int row) {
  const int flags = IpcGetEntryFlags(HandleOf(row));
  return flags >= 0 && (flags & IPC_FLAG_SECRET) != 0;
}

int ReceiveResult(int row, const char* fn) {
  if (ReceiveMsg(row) != 0) return OutOfStep(row);
  return Result(row, StrMsgParseStart(CsaClientMsg, nullptr), fn);
}

}  // namespace

int SendMsg(int row) {
  const int r = IpcSendStrMsgL(HandleOf(row), CsaClientMsg);
  return r > 0 ? 0 : SendFailed(r, "SendMsg");
}

int ReceiveMsg(int row) {
  const int r = IpcReceiveStrMsgL(HandleOf(row), CsaClientMsg);
  return r > 0 ? 0 : ReceiveFailed(r, "ReceiveMsg");
}

int SendData(int row, const void* data, int length) {
  const int r = IpcSendData(HandleOf(row), data, length);
  return r > 0 ? 0 : SendFailed(r, "SendData");
}

int ReceiveData(int row, void* buffer, int capacity) {
  const int r = IpcReceivePacketOrEnd(HandleOf(row), buffer, capacity);
  if (r >= 0) return r;
  if (r == -1 && ErhErrno() == EIPCPACKETSIZE) {
    DBG_TRACE(CSA_LVL_FAIL, "ReceiveData: chunk larger than announced");
    ERH_PROMOTE(ERH_INTERNAL);
    return -1;
  }
  return ReceiveFailed(r == IPC_STREAM_ENDED ? 0 : -1, "ReceiveData");
}

int SarAnswer(int row) {
  if (SendMsg(row) != 0) return OutOfStep(row);
  return ReceiveResult(row, "SarAnswer");
}

int SarQuery(int row, char** data, int code) {
  static const char fn[] = "SarQuery";
  *data = nullptr;
  if (SendMsg(row) != 0 || ReceiveMsg(row) != 0) return OutOfStep(row);
  const int got = StrMsgParseStart(CsaClientMsg, nullptr);
  if (got != code) {
    // In place of the data only a result with a remote error is in order.
    if (got == MSG_RESULT) return ResultInPlaceOfData(row, fn);
    csaI_protocolError(fn, "data message expected");
    return OutOfStep(row);
  }
  char* text = csaI_takeText(1);
  if (text == nullptr || ReceiveMsg(row) != 0) {
    SAFE_FREE(text);
    return OutOfStep(row);
  }
  if (ErhErrno() != 0) ERH_CLEAR();
  if (Result(row, StrMsgParseStart(CsaClientMsg, nullptr), fn) != 0) {
    SAFE_FREE(text);
    return -1;
  }
  *data = text;
  return 0;
}

int SarReceivebuf(int row, char** buffer, int binary) {
  static const char fn[] = "SarReceivebuf";
  *buffer = nullptr;
  if (SendMsg(row) != 0) return OutOfStep(row);
  SafeBlock body{nullptr, 0, Secret(row)};
  long gathered = 0;
  for (;;) {
    if (ReceiveMsg(row) != 0) break;
    const int code = StrMsgParseStart(CsaClientMsg, nullptr);
    if (code == MSG_RESULT) {
      // The answer has ended: a failure from here on leaves it in step.
      if (Result(row, code, fn) != 0) {
        SAFE_BLOCK_FREE(&body);
        return -1;
      }
      // Finish: an empty body is an empty text.
      if (gathered == 0) {
        if (SAFE_BLOCK_RESERVE(&body, 1, 1) != 0) {
          SAFE_BLOCK_FREE(&body);
          return -1;
        }
        body.data[0] = '\0';
        *buffer = body.data;
        return 0;
      }
      int length = static_cast<int>(gathered);
      if (!binary) {
        if (length >= 2 && StrBomType(body.data) != STR_BOM_NONE) body.data[length++] = '\0';
        body.data[length++] = '\0';
        if (StrConvBufferToUTF8(&body.data, &length, body.secret ? STRCONV_SECRET : 0) < 0) {
          ERH_MARK(CSA_EFORMAT, 0, fn, ERH_SEV_2);
          SAFE_BLOCK_FREE(&body);
          return -1;
        }
      }
      *buffer = body.data;
      return length;
    }
    if (code != MSG_DATA) {
      DBG_TRACE(CSA_LVL_FAIL, "MSG_DATA (MSG_RESULT) expected");
      csaI_protocolError(fn, "unexpected message");
      break;
    }
    const char* field = StrMsgParseNext(CsaClientMsg);
    if (field == nullptr) {
      DBG_TRACE(CSA_LVL_FAIL, "Bad MSG_DATA format");
      csaI_protocolError(fn, "chunk size missing");
      break;
    }
    // A chunk of size 0 is taken anywhere, any number of times: it adds
    // nothing, and the block grows only when a chunk needs more room.
    int size = 0;
    if (StrToIntInRange(field, 0, StrMsgMaxSize() - static_cast<int>(gathered), &size) != 1) {
      csaI_protocolError(fn, "chunk size out of range");
      break;
    }
    const auto wanted = static_cast<unsigned long>(gathered + size + CSA_CHUNK_SLACK);
    if (SAFE_BLOCK_RESERVE(&body, wanted,
                           static_cast<unsigned long>(StrMsgMaxSize() + CSA_CHUNK_SLACK)) != 0)
      break;  // the old buffer is freed below
    const int got =
        ReceiveData(row, body.data + gathered, static_cast<int>(size + CSA_CHUNK_SLACK));
    if (got < 0) break;
    if (got != size) {
      csaI_protocolError(fn, "chunk of another size than announced");
      break;
    }
    gathered += size;
  }
  SAFE_BLOCK_FREE(&body);
  return OutOfStep(row);
}

int SarSendbuf(int row, const void* data, int length, int binary) {
  const char* bytes = static_cast<const char*>(data);
  if (bytes == nullptr || length < 0) length = 0;
  if (SendMsg(row) != 0) return OutOfStep(row);
  // A byte-order mark of a text body is not sent.
  int pos = 0;
  if (!binary && length >= 2) {
    uint16_t unit;
    memcpy(&unit, bytes, sizeof unit);
    if (StrBomTypeW(&unit) != STR_BOM_NONE) pos = 2;
  }
  int rest;
  do {
    rest = length - pos;
    const int n = rest < CSA_CHUNK_MAX ? rest : CSA_CHUNK_MAX;
    if (CsaRequest(MSG_DATA, "%d%d", rest <= CSA_CHUNK_MAX ? 1 : 0, n) != 0 || SendMsg(row) != 0 ||
        (n > 0 && SendData(row, bytes + pos, n) != 0))
      return OutOfStep(row);
    pos += n;
  } while (rest > CSA_CHUNK_MAX);
  return ReceiveResult(row, "SarSendbuf");
}

int CsaIsMessage(int handle) {
  static const char fn[] = "CsaIsMessage";
  if (!CsaInitialised) {
    ERH_MARK(CSA_ENOTRUNNING, 0, fn, ERH_SEV_2);
    return -1;
  }
  int r = IpcWaitForIpcEventOnHandle(handle, 0);
  if (r != IPC_WAIT_TCP_READABLE) r = -1;
  DBG_TRACE(CSA_LVL_CALL, "CsaIsMessage for handle <%d> return <%d>!\n", handle, r);
  return r;
}
