// Version and copy-chain queries of -full: through a query session of its
// own, the object's base session, its version and the shortest chain of
// copies that leads to that version are resolved into a list of sessions.
#pragma once

#include <cstddef>

#include "ivec.h"

inline constexpr size_t OcVersionIdLen = 10;  // object version identifier

// The sessions of the shortest copy chain of objectName, appended to
// sessions (strings, internal form). The base session is the -session value
// when one is kept (it is then used up), else the object's latest session.
// 0, or 1 after the failure was printed and the exit code set (without a
// readable cell-manager name the stop flag is set too). The query session
// and the binding are released before it returns.
int FindFullSessionList(const char* objectName, IVec* sessions);

// Binds to the cell manager named by the -server value and starts the query
// session; 0, or -1 (traced, exit code 3, nothing left open).
int OcQueryOpen(void);
// Disconnects the query session and ends the binding.
void OcQueryClose(void);

// The queries, on the query session that OcQueryOpen started. Each
// returns 0, or -1 after printing the marked error with exit code 3;
// FindLatestSessionID prints nothing when no session qualifies.
//
// The latest session of the object whose state qualifies (OcSessionLen + 1 bytes).
int FindLatestSessionID(const char* objectName, char* session);
// The object's version identifier in a session (OcVersionIdLen + 1 bytes).
int FindObjectVersionID(const char* objectName, const char* session, char* versionId);
// Lists the object's versions; only the final error counts.
int ListAllOVer(const char* objectName);
// Appends the sessions of the shortest copy chain of a version.
int ListShortestCopyChain(const char* versionId, IVec* sessions);
// Appends the sessions of the full copy chain of a version.
int ListFullCopyChain(const char* versionId, IVec* sessions);
