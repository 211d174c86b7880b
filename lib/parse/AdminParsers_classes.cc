#include <strings.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "AdminParsers.h"
#include "dbg.h"
#include "safemem.h"
#include "str.h"

static const char SrcId[] =
    "$Header: /src/lib/parse/AdminParsers_classes.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kTraceLevel = 50;
constexpr char kClassWord[] = "class";
constexpr char kPermissionWord[] = "permission";
constexpr char kDescriptionWord[] = "description";

bool TokenIs(const char* word) { return strcasecmp(AdmTokenText(), word) == 0; }

// A permission as the 32-bit rights word it is: a whole decimal within
// -2147483648..4294967295, a number above INT32_MAX its bits (4294967295
// is -1, every right, as atoi read it).
bool ReadPermission(const char* text, int32_t* permission) {
  uint32_t bits = 0;
  if (StrToIntInRange(text, INT32_MIN, INT32_MAX, permission) == 1) return true;
  if (StrToUintInRange(text, 0, UINT32_MAX, &bits) != 1) return false;
  *permission = static_cast<int32_t>(bits);
  return true;
}

// States of the class reader.
enum ClassState { kSeekClass, kName, kPermissionKeyword, kPermission, kDescription };

}  // namespace

// Drops the record in hand (traced with why); the reader seeks the next class.
static ClassState DropClass(UserClass*& rec, const char* why) {
  DBG_TRACE(kTraceLevel, "Class %s %s dropped\n", StrOrEmpty(rec->name), why);
  AdmFreeClass(rec);
  rec = nullptr;
  return kSeekClass;
}

UserClass* AdmNewClass(void) {
  auto* c = static_cast<UserClass*>(SAFE_MALLOC(sizeof(UserClass)));
  if (c != nullptr) memset(c, 0, sizeof *c);
  return c;
}

void AdmFreeClass(UserClass* rec) {
  if (rec == nullptr) return;
  for (char* text : {rec->name, rec->description})
    if (text != nullptr) SAFE_FREE(text);
  SAFE_FREE(rec);
}

void AdmFreeClassList(UserClass* list) {
  while (list != nullptr) {
    UserClass* next = list->next;
    AdmFreeClass(list);
    list = next;
  }
}

UserClass* AdmAppendClass(UserClass* list, UserClass* rec, int* count) {
  int n = 1;
  UserClass** link = &list;
  for (; *link != nullptr; link = &(*link)->next) ++n;
  rec->next = nullptr;
  *link = rec;
  if (count != nullptr) *count = n;
  return list;
}

UserClass* AdmParseClasses(const char* text) {
  static const char fcn[] = "AdmParseClasses";
  DBG_FCN_IN(fcn, kTraceLevel, nullptr);
  UserClass* list = nullptr;
  UserClass* rec = nullptr;
  int count = 0;
  ClassState state = kSeekClass;
  const char* pos = AdmNextToken(text);
  while (pos != nullptr) {
    switch (state) {
      case kSeekClass:
        if (rec != nullptr) {
          list = AdmAppendClass(list, rec, &count);
          rec = nullptr;
        }
        if (TokenIs(kClassWord) && (rec = AdmNewClass()) != nullptr) state = kName;
        pos = AdmNextToken(pos);
        break;
      case kName:
        rec->name = StrDup(AdmTokenText());
        state = kPermissionKeyword;
        pos = AdmNextToken(pos);
        break;
      case kPermissionKeyword:
        if (TokenIs(kPermissionWord)) {
          state = kPermission;
        } else {
          state = DropClass(rec, "without permission");
        }
        pos = AdmNextToken(pos);
        break;
      case kPermission:
        // A permission that does not read whole as a rights word makes the
        // record bad: it is dropped like one without its keyword.
        if (ReadPermission(AdmTokenText(), &rec->permission)) {
          state = kDescription;
        } else {
          state = DropClass(rec, "with a bad permission");
        }
        pos = AdmNextToken(pos);
        break;
      case kDescription:
        // The token after the permission: a description, or whatever the
        // next state makes of it.
        if (TokenIs(kDescriptionWord)) {
          pos = AdmNextToken(pos);
          if (pos != nullptr) {
            rec->description = StrDup(AdmTokenText());
            pos = AdmNextToken(pos);
          }
        }
        state = kSeekClass;
        break;
    }
  }
  if (rec != nullptr) list = AdmAppendClass(list, rec, &count);
  DBG_FCN_OUT(fcn, kTraceLevel, "%d classes", count);
  return list;
}

char* AdmFormatClasses(const UserClass* list) {
  std::string out;
  for (const UserClass* c = list; c != nullptr; c = c->next) {
    out += "CLASS " + std::string(StrOrEmpty(c->name)) + " \nPERMISSION " +
           std::to_string(c->permission) + "\n";
    if (c->description != nullptr) out += "DESCRIPTION \"" + std::string(c->description) + "\"\n";
    out += "\n";
  }
  return StrDup(out.c_str());
}

UserClass* AdmFindClass(UserClass* list, const char* name) {
  for (UserClass* c = list; c != nullptr; c = c->next)
    if (strcasecmp(StrOrEmpty(c->name), StrOrEmpty(name)) == 0) return c;
  return nullptr;
}
