// SQL-integration group: the per-session files of the SQL integration in
// group 175 of the integration database (record type IRDB_TYPE_SQL). A file
// belongs to the backup session whose id its name begins with, every '/' of
// the id spelt '$'.
#pragma once

// Opens the access layer for the group on the cell manager named in the
// client configuration (flag: the caller starts and stops the IPC library
// itself; localFlag: local-files mode). 0 or -1.
int dbSQL_init(int flag, int localFlag);
// Closes the access layer; 0, or -1 when that failed.
int dbSQL_exit(void);
// Removes every file of the session: 0, also when none belongs to it; -1
// with 10300 for an empty id, or at the first file that cannot be removed
// (the later ones stay).
int dbSQL_DeleteMetadata(const char* sessionId);
// 1 when the file belongs to the session: its name, with '$' read as '/',
// begins with the id and the character after the id is not a digit; 0
// otherwise, and always for an empty id.
int dbSQL_FileOfSession(const char* fileName, const char* sessionId);
