// Internals shared by the files of the cell-manager client.
#pragma once

#include <cstddef>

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
