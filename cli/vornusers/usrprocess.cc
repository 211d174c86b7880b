/*
 * Carries out the mode chosen on the command line: connects to the cell manager, checks the
 * caller's rights, then adds, removes or lists users. Add and remove fetch the whole user list,
 * change it as a linked list in memory and write it back whole. Input comes from UsrOpts, which
 * UsrParser must have filled and checked first, and the exit code goes back there. A helper that
 * returns false or -1 has already printed its message and set that code, so its caller only frees
 * what it holds.
 */
#include <strings.h>

#include <cstring>

#include "AdminParsers.h"
#include "cli.h"
#include "csa.h"
#include "dbg.h"
#include "erh.h"
#include "nls.h"
#include "safemem.h"
#include "str.h"
#include "strmsg.h"
#include "vornusers.h"

static const char SrcId[] = "$Header: /src/cli/vornusers/usrprocess.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 10;
constexpr int kCellManager = 0;  // server table row of the cell manager
constexpr int kNoLock = 0;

// Reports the marked error; the command fails with exit code 3.
void Fail() {
  CliPrintError(StrEmptySentinel);
  UsrOpts.exitCode = UsrExitFailure;
}

void Finish(int exitCode) { UsrOpts.exitCode = exitCode; }

// Reads and parses the user list; false after Fail.
bool ReadUsers(int lock, UserEntry** users) {
  char* text = nullptr;
  if (MCsaGetSingleFile(kCellManager, ADM_USERS_FILE, &text, lock) == -1) {
    Fail();
    return false;
  }
  *users = AdmParseUsers(text);
  SAFE_FREE(text);
  return true;
}

bool ReadClasses(UserClass** classes) {
  char* text = nullptr;
  if (MCsaGetSingleFile(kCellManager, ADM_CLASSES_FILE, &text, kNoLock) == -1) {
    DBG_TRACE(kTraceLevel, "ERROR -> CsaGetSingleFile() failed - errno: %d.", ErhState.code);
    Fail();
    return false;
  }
  *classes = AdmParseClasses(text);
  SAFE_FREE(text);
  return true;
}

// Writes the list back as single file 1; false after Fail, or after naming
// an entry that could not be written so that it reads back (nothing stored).
bool StoreUsers(const UserEntry* users) {
  // Checks the whole list, not just a new entry: one old entry that cannot be written stops any
  // add or remove before anything is sent.
  if (const UserEntry* bad = AdmUnwritableUser(users, UsrOpts.csHost); bad != nullptr) {
    UsrPrintMsg(true, UsrMsgUnwritable, StrOrEmpty(bad->name), StrOrEmpty(bad->group),
                StrOrEmpty(bad->client));
    Finish(UsrExitUsage);
    return false;
  }
  char* text = AdmFormatUsers(users, UsrOpts.csHost);
  // A NULL text skips the put and ends in Fail like a failed put.
  const bool ok = text != nullptr && MCsaPutSingleFile(kCellManager, ADM_USERS_FILE, text) == 0;
  SAFE_FREE(text);
  if (!ok) Fail();
  return ok;
}

// The entry names the user of the options: name and group as given, the
// client in either case.
bool SameUser(const UserEntry* e) {
  // Needs name, group and client set in UsrOpts, which the parser ensures for add and remove.
  // Fields missing in a list entry compare as empty.
  return strcmp(StrOrEmpty(e->name), UsrOpts.name) == 0 &&
         strcmp(StrOrEmpty(e->group), UsrOpts.group) == 0 &&
         strcasecmp(StrOrEmpty(e->client), UsrOpts.client) == 0;
}

}  // namespace

int UsrCheckRights(void) {
  CsaAcl rights = 0;
  if (MCsaGetAcl(kCellManager, &rights) == -1) {
    Fail();
    return -1;
  }
  // A rights word of 0x8FF passes, 0x7FF does not. A missing right exits with 7, a failed query
  // with 3.
  if ((rights & UsrRightUserConfig) == 0) {
    UsrPrintMsg(true, UsrMsgNoRights);
    Finish(UsrExitNoRights);
    return -1;
  }
  return 0;
}

int UsrCheckUserGroup(void) {
  UserClass* classes = nullptr;
  if (!ReadClasses(&classes)) return -1;
  int result = -1;
  for (const UserClass* c = classes; c != nullptr; c = c->next)
    if (strcmp(StrOrEmpty(c->name), UsrOpts.usergroup) == 0) result = 0;
  if (result == -1) {
    UsrPrintMsg(true, UsrMsgNoClass, UsrOpts.usergroup);
    Finish(UsrExitUsage);
  }
  AdmFreeClassList(classes);
  return result;
}

void UsrAddUser(void) {
  UserEntry* users = nullptr;
  if (!ReadUsers(CSA_LOCK, &users)) return;
  bool exists = false;
  for (const UserEntry* e = users; e != nullptr; e = e->next) exists = exists || SameUser(e);
  if (exists) {
    UsrPrintMsg(true, UsrMsgUserExists, UsrOpts.name);
    Finish(UsrExitUsage);
  } else if (UserEntry* added = AdmNewUser(); added != nullptr) {
    added->name = StrDup(UsrOpts.name);
    added->group = StrDup(UsrOpts.group);
    added->client = StrDup(UsrOpts.client);
    added->usergroup = StrDup(UsrOpts.usergroup);
    // The description is the one optional text of an add; without it the entry gets an empty one.
    added->description = StrDup(StrOrEmpty(UsrOpts.description));
    // The entry goes in at the head, and users must then point to it so that the free below covers
    // it whether or not the store succeeds.
    added->next = users;
    users = added;
    if (StoreUsers(users)) UsrPrintMsg(true, UsrMsgUserAdded, UsrOpts.name, UsrOpts.usergroup);
  }
  AdmFreeUserList(users);
}

void UsrRemoveUser(void) {
  UserEntry* users = nullptr;
  if (!ReadUsers(CSA_LOCK, &users)) return;
  UserEntry* removed = nullptr;
  int matches = 0;
  // link is the pointer that leads to the current entry, so the head is unlinked like any other.
  // After a removal it stays put, because it already leads to the successor: with A, B, C and B
  // matching, A's next becomes C and C is tested next.
  for (UserEntry** link = &users; *link != nullptr;) {
    UserEntry* e = *link;
    if (!SameUser(e)) {
      link = &e->next;
      continue;
    }
    *link = e->next;
    // Reuses next for the removed chain, so *link must have taken the successor before this.
    e->next = removed;
    removed = e;
    ++matches;
  }
  if (matches == 0) {
    UsrPrintMsg(true, UsrMsgNoMatch, UsrOpts.name, UsrOpts.group, UsrOpts.client);
    // With no match or several, nothing is stored and the list on the cell manager stays as it
    // was; the changes above were made to the copy in memory only.
    Finish(UsrExitUsage);
  } else if (matches > 1) {
    UsrPrintMsg(true, UsrMsgManyMatches);
    Finish(UsrExitUsage);
  } else if (StoreUsers(users)) {
    UsrPrintMsg(true, UsrMsgUserRemoved, UsrOpts.name, UsrOpts.group, UsrOpts.client);
  }
  AdmFreeUserList(removed);
  AdmFreeUserList(users);
}

void UsrListUsers(void) {
  UserEntry* users = nullptr;
  UserClass* classes = nullptr;
  // Classes are read only once the users are. Both pointers start as NULL and are freed below on
  // every path, so a failure of the second read still releases the users.
  if (ReadUsers(kNoLock, &users) && ReadClasses(&classes)) {
    ConPuts(stdout, "\n");
    for (const UserClass* c = classes; c != nullptr; c = c->next) {
      const char* name = StrOrEmpty(c->name);
      UsrPrintMsg(false, UsrMsgClass, name);
      bool any = false;
      for (const UserEntry* e = users; e != nullptr; e = e->next) {
        // Entries are printed under the class they name; one whose usergroup matches no class is
        // not shown.
        if (strcmp(StrOrEmpty(e->usergroup), name) != 0) continue;
        UsrPrintMsg(false, UsrMsgMember, StrOrEmpty(e->name), StrOrEmpty(e->group),
                    StrOrEmpty(e->client), StrOrEmpty(e->description));
        any = true;
      }
      if (!any) UsrPrintMsg(false, UsrMsgNoMembers);
    }
  }
  AdmFreeClassList(classes);
  AdmFreeUserList(users);
}

void UsrProcess(void) {
  DBG_TRACE(kTraceLevel, "Process -> Entering\n");
  // A failed MCsaInit has undone its own steps, so CsaExit is called only in the other branch.
  if (MCsaInit(UsrOpts.csHost) == -1) {
    Fail();
  } else {
    if (UsrCheckRights() == 0) {
      switch (UsrOpts.mode) {
        case UsrModeAdd:
          if (UsrCheckUserGroup() == 0) UsrAddUser();
          break;
        case UsrModeRemove:
          UsrRemoveUser();
          break;
        // Only list mode gets here, since the parser stops the command when no mode is set.
        default:
          UsrListUsers();
          break;
      }
    }
    CsaExit();
  }
  DBG_TRACE(kTraceLevel, "Process-> Returning\n");
}
