// The conversation with the integration agent against the stand-in's agent:
// the wait for each message, and which connections count in it.
#include <gtest/gtest.h>

#include <chrono>

#include "csatestutil.h"
#include "ipc.h"
#include "kqagentint.h"
#include "str.h"
#include "strmsg.h"
#include "vorndbkq.h"

namespace {

const char* const kArgs[] = {"-r1", "-delete", "2005/01/02-3", nullptr};

class KqAgent : public CsaTest {
 protected:
  void SetUp() override {
    CsaTest::SetUp();
    kqI_agentWaitSeconds = 1;
    KqOpts = KqOptions{};
    KqOpts.server = StrDup(kCellHost);
  }
  void TearDown() override {
    OptFree();
    kqI_agentWaitSeconds = KQ_AGENT_WAIT_SECONDS;
    CsaTest::TearDown();
  }
  // The conversation's exit code and how long it took.
  int Converse(std::chrono::milliseconds* took = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = execSNAPA_R1(kArgs);
    if (took != nullptr)
      *took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    return rc;
  }
};

// The real wait, as every run of the command has it.
TEST(KqAgentWait, EachMessageIsAwaitedSixtySeconds) {
  EXPECT_EQ(KQ_AGENT_WAIT_SECONDS, 60);
  EXPECT_EQ(kqI_agentWaitSeconds, 60);
}

TEST_F(KqAgent, SilenceEndsTheConversationUnconfirmed) {
  Bind("agent\n  send 15 \"\\x07\\x01[229:64]\" \"A\"\nend\n");
  std::chrono::milliseconds took{};
  EXPECT_EQ(Converse(&took), KqExitFailed);
  EXPECT_GE(took.count(), 900);
  EXPECT_LT(took.count(), 10000);
}

TEST_F(KqAgent, TheCellManagersConnectionIsLeftOutOfTheWait) {
  // The cell manager's connection becomes readable (a hello answer waits on
  // it) while the agent is still silent; the agent's end counts.
  Bind("agent\n  delay 300\n  send 6\nend\n");
  int cm = -1;
  ASSERT_EQ(CsaGetRowHandle(0, &cm), 0);
  char hello[64];
  ASSERT_EQ(StrStart(hello, sizeof hello, 0, 0), 0);
  ASSERT_EQ(StrAddFields("x", "y", "u", "g", "1", "n", nullptr), 0);
  ASSERT_GT(IpcSendData(cm, hello, StrMsgLen(hello)), 0);
  ASSERT_EQ(IpcWaitForIpcEventOnHandle(cm, 5), IPC_WAIT_TCP_READABLE);
  EXPECT_EQ(Converse(), KqExitOk);
}

TEST_F(KqAgent, AnEventOnAnotherConnectionBreaksTheConversation) {
  Bind("agent\n  delay 2000\n  send 6\nend\n");
  // A port query whose answer waits unread on a connection of its own.
  const IpcHandle other = IpcConnectToProcess(kCellHost, cmtest::kInetPort, 0);
  ASSERT_GE(other, 0);
  char query[128];
  ASSERT_EQ(StrStart(query, sizeof query, 2, 0), 0);
  ASSERT_EQ(StrAddFields("n", "0", "u", "g", "C", "15", nullptr), 0);
  ASSERT_GT(IpcSendData(other, query, StrMsgLen(query)), 0);
  ASSERT_EQ(IpcWaitForIpcEventOnHandle(other, 5), IPC_WAIT_TCP_READABLE);
  kqI_agentWaitSeconds = KQ_AGENT_WAIT_SECONDS;  // the break is not the time-out
  std::chrono::milliseconds took{};
  EXPECT_EQ(Converse(&took), KqExitFailed);
  EXPECT_LT(took.count(), 1500);
  IpcCloseConnection(other);
}

}  // namespace
