// Internals of the agent conversation of vorndbkq, for its tests.
#pragma once

inline constexpr int KQ_AGENT_WAIT_SECONDS = 60;  // longest silence of the agent
inline constexpr int KQ_AGENT_MSG_MAX = 102400;   // a message either way

// The wait for each of the agent's messages in seconds; tests shorten it.
extern int kqI_agentWaitSeconds;

// What one message of the agent means for the conversation.
inline constexpr int KQ_AGENT_GO_ON = 0;    // printed or ignored
inline constexpr int KQ_AGENT_ENDED = 1;    // its exit code in *exitCode
inline constexpr int KQ_AGENT_BROKEN = -1;  // no message, or an unreadable end
// Acts on one received message (text followed by two NULs; a packed
// message is printed on stdout and changed in place).
int kqI_agentMessage(char* text, int* exitCode);
