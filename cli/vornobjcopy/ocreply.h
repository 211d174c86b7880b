// Readers of the replies to the -full queries. Each reads the fields of the
// message whose parse the default message object has started (StrParseStart).
#pragma once

#include <cstddef>

#include "ivec.h"

// Records of 27 fields until the fields run out: when session is still
// empty, the 27th field (cut to the buffer's sessionSize bytes) of the first
// record whose 8th field reads as 2 or 3 goes there.
void OcReadLatestSession(char* session, size_t sessionSize);
// 26 fields, the first of which (cut to the buffer's versionSize bytes) is the
// version identifier; -1 (nothing written) when fewer follow.
int OcReadVersionId(char* versionId, size_t versionSize);
// A shortest-chain reply: a header of N fields whose second gives the M
// fields of each record (N >= 2, 2 <= M <= OcChainFieldsMax), then whole
// records, whose second fields are appended to sessions. -1 with 1009 marked
// for a header that does not read, counts out of range, or a cut record.
inline constexpr int OcChainFieldsMax = 1000;
int OcReadShortestChain(IVec* sessions);
// Records of 27 fields, whose 27th fields are appended to sessions; -1 with
// 1009 marked for a cut record.
int OcReadFullChain(IVec* sessions);
