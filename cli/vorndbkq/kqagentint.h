// Internals of the agent conversation of vorndbkq, for its tests.
#pragma once

inline constexpr int KQ_AGENT_WAIT_SECONDS = 60;  // longest silence of the agent
inline constexpr int KQ_AGENT_MSG_MAX = 102400;   // a message either way

// The wait for each of the agent's messages in seconds; tests shorten it.
extern int kqI_agentWaitSeconds;
