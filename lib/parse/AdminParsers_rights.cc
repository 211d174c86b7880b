/*
 * Matches a user, group and host or address against the user list and turns the matches into a
 * rights word. ClassRights asks AdmFindUserEntry once per class and ORs the permissions of the
 * classes that have a matching entry. AdmGetUserRights runs it on the host and address as given,
 * then again for each resolved address when the caller gave none.
 */
#include <netdb.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AdminParsers.h"
#include "cmninit.h"
#include "cmntables.h"
#include "dbg.h"
#include "hostlist.h"
#include "str.h"

static const char SrcId[] =
    "$Header: /src/lib/parse/AdminParsers_rights.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 50;

// The wildcard counts only in the entry's field, not in the caller's value. The comparison minds
// case, and NULL equals the empty text.
bool AnyOrEqual(const char* field, const char* value) {
  const char* f = StrOrEmpty(field);
  return strcmp(f, ADM_ANY) == 0 || strcmp(f, StrOrEmpty(value)) == 0;
}

// Rights from the classes alone, for one host name or address.
int32_t ClassRights(UserEntry* users, UserClass* classes, const char* user, const char* group,
                    const char* host, const char* address) {
  int32_t rights = 0;
  for (UserClass* c = classes; c != nullptr; c = c->next) {
    // StrOrEmpty matters here: a NULL usergroup would make AdmFindUserEntry accept entries of any
    // class.
    if (AdmFindUserEntry(users, user, group, host, address, StrOrEmpty(c->name)) == nullptr)
      continue;
    if (c->permission == ADM_ALL_RIGHTS) return ADM_ALL_RIGHTS;
    rights |= c->permission;
  }
  return rights;
}

}  // namespace

UserEntry* AdmFindUserEntry(UserEntry* list, const char* user, const char* group, const char* host,
                            const char* address, const char* usergroup) {
  for (UserEntry* e = list; e != nullptr; e = e->next) {
    if (usergroup != nullptr && strcmp(StrOrEmpty(e->usergroup), usergroup) != 0) continue;
    if (!AnyOrEqual(e->name, user) || !AnyOrEqual(e->group, group)) continue;
    // A client of ADM_ANY matches before the host list is tried, so it holds even with neither
    // host nor address.
    if (strcmp(StrOrEmpty(e->client), ADM_ANY) == 0 ||
        HostMatchList(host, address, StrOrEmpty(e->client), 0) == 1)
      return e;
  }
  return nullptr;
}

int32_t AdmGetUserRights(UserEntry* users, UserClass* classes, const char* user, const char* group,
                         const char* host, const char* address) {
  static const char fcn[] = "AdmGetUserRights";
  DBG_FCN_IN(fcn, kTraceLevel, "user <%s> group <%s> host <%s> address <%s>", StrOrEmpty(user),
             StrOrEmpty(group), StrOrEmpty(host), StrOrEmpty(address));
  int32_t rights = ClassRights(users, classes, user, group, host, address);
  if (address == nullptr && !StrIsEmpty(host)) {
    // Copy the addresses first: the resolver's entry is static.
    std::vector<std::string> addresses;
    // The code below reads four bytes per address, so only IPv4 entries of that length are taken.
    if (const hostent* entry = CmnGetHostByName(host);
        entry != nullptr && entry->h_addrtype == AF_INET && entry->h_length == 4) {
      for (char** a = entry->h_addr_list; *a != nullptr; ++a) {
        const auto* b = reinterpret_cast<const unsigned char*>(*a);
        char text[16];
        snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        addresses.emplace_back(text);
      }
    }
    // The host is NULL here because the first pass has already tried it by name.
    for (const std::string& a : addresses)
      rights |= ClassRights(users, classes, user, group, nullptr, a.c_str());
  }
  DBG_FCN_OUT(fcn, kTraceLevel, "(int32) %d", rights);
  return rights;
}

int AdmPlatformId(const char* text) { return CmnPlatformId(text); }
