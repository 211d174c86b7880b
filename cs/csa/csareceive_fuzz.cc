// libFuzzer target "csareceive" of the fuzz preset: the client's receive
// path driven from a buffer. The input's first byte picks an exchange (its
// low bits) and whether the connection carries a secret (its high bit), the
// rest is what the peer sends (packets of answers, data announcements and
// chunks), fed through a socket pair to server row 0 or to a session
// handle, as a bound client would read them: with read-ahead, as every
// connection the library opens. It sits beside the module because it stands
// in for a binding, which only the module's and the IPC library's internals
// can.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "csa.h"
#include "csaint.h"
#include "erh.h"
#include "fuzzutil.h"
#include "ipc.h"
#include "ipcint.h"
#include "safemem.h"
#include "strmsg.h"

static const char SrcId[] = "$Header: /src/cs/csa/csareceive_fuzz.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kRow = 0;
constexpr uint8_t kSecretBit = 0x80;  // of the first byte

void Free(char* p) {
  if (p != nullptr) SAFE_FREE(p);
}

// One exchange: its request (none for a session read) and its reading.
struct Exchange {
  int request;
  void (*run)(int handle);
};

void Answer(int) { SarAnswer(kRow); }

void Query(int) {
  char* data = nullptr;
  SarQuery(kRow, &data, CSA_DATA_ITEMLIST);
  Free(data);
}

void TextBody(int) {
  char* body = nullptr;
  SarReceivebuf(kRow, &body, 0);
  Free(body);
}

void BinaryBody(int) {
  char* body = nullptr;
  SarReceivebuf(kRow, &body, 1);
  Free(body);
}

void ProtocolAnswer(int) {
  if (ReceiveMsg(kRow) == 0) csaI_protocolAnswer();
}

void SessionRead(int handle) {
  for (int i = 0; i < 4; ++i) {  // a session manager sends several messages
    char* text = nullptr;
    if (MCsaRead(handle, &text) != 0) break;
    Free(text);
  }
}

constexpr Exchange kExchanges[] = {
    {CSA_REQ_REMOVEITEM, Answer},     {CSA_REQ_GROUPLIST, Query},     {CSA_REQ_GETSINGLE, TextBody},
    {CSA_REQ_GETBINITEM, BinaryBody}, {MSG_PROTOCOL, ProtocolAnswer}, {-1, SessionRead},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  IpcInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Exchange& x = kExchanges[(data[0] & ~kSecretBit) % std::size(kExchanges)];
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  const IpcHandle handle = IpcAttachConnection(sv[0], sv[0]);
  if (handle < 0 || handle >= CSA_MAX_SESSIONS) {
    if (handle >= 0)
      IpcCloseConnection(handle);
    else
      close(sv[0]);
    close(sv[1]);
    ErhClear(SrcId, __LINE__);
    return 0;
  }
  ipcI_allowAhead(ipcI_slot(handle));
  FuzzFeedAndEnd(sv[1], data + 1, size - 1);

  CsaClientMsg = StrMsgCreate();
  CsaInitialised = 1;
  CsaServerCount = 1;
  CsaServerTable[kRow] = CsaServerEntry{};
  CsaServerTable[kRow].connected = 1;
  CsaServerTable[kRow].ipcHandle = handle;
  if ((data[0] & kSecretBit) != 0) CsaSetSecret(kRow, 1);
  if (x.request < 0 || CsaRequest(x.request, nullptr) == 0) x.run(handle);

  // A failed exchange has closed the connection already.
  const bool open = CsaServerTable[kRow].connected != 0;
  CsaServerTable[kRow] = CsaServerEntry{};
  CsaServerCount = 0;
  CsaInitialised = 0;
  CsaReleaseMsg();
  if (open) IpcCloseConnection(handle);
  close(sv[1]);
  ErhClear(SrcId, __LINE__);
  return 0;
}
