// Troubleshooting messages: which catalogue messages have extended help (a
// description and an action, both further catalogue messages). The table is
// itself catalogue set 253, one row per message "%d:%d,\t%d ,\t%d" (set,
// number, description id, action id), and is loaded on first use.
#pragma once

inline constexpr int TrbGrowRows = 512;

void TrbInit();
void TrbExit();
// Index + 1 of the first row of (set, number) and its ids, or 0 (outputs
// unchanged).
int TrbGetExtendedInfo(int set, int number, int* descId, int* actionId);
// 1 when (set, number) has a description or an action id above 0.
int TrbIsExtendedMessage(int set, int number);
// The description id, or -1 when the message has no row.
int TrbHasDescription(int set, int number);
// The action id, or -1 when the message has no row.
int TrbHasAction(int set, int number);
// Every '[' of text becomes 'X'; each "[set:number]" naming an extended
// message is returned as a heap copy "set:number" in *refs (a heap array the
// caller frees with its entries, by safe_free). The number of references.
int TrbParseNext(char* text, char*** refs);
