/*
 * Checks the object-kind table, the constructors and destructors of objects and lists, lookup by
 * kind, and text replacement. Objects are prefilled with garbage bytes or used uninitialized, so a
 * field the constructor forgets shows up. Texts hung into the structures are heap copies, because
 * the free functions take them over; the tests then look for null pointers and zero counts. Each
 * constructed object ends either in WlFreeObject or in a list that WlFreeList releases.
 */
#include "wlstruct.h"

#include <gtest/gtest.h>

#include <cstring>

#include "str.h"

namespace {

TEST(WlObjTypes, NineRowsInTableOrder) {
  struct Row {
    int32_t kind;
    const char* keyword;
    int trailing;
    WlNames names;
  };
  const Row rows[] = {
      {WL_KIND_FILESYSTEM, "FILESYSTEM", 1, WL_NAMES_HOST_PATH},
      {WL_KIND_WINFS, "WINFS", 1, WL_NAMES_HOST_PATH},
      {WL_KIND_VBFS, "VBFS", 1, WL_NAMES_HOST_PATH},
      {WL_KIND_HOST, "HOST", 1, WL_NAMES_HOST},
      {WL_KIND_NETWARE, "NETWARE", 1, WL_NAMES_HOST_PATH},
      {WL_KIND_RAWDISK, "RAWDISK", 1, WL_NAMES_HOST},
      {WL_KIND_VORNDB, "VORNDB", 1, WL_NAMES_HOST_PATH},
      {WL_KIND_CLIENT, "CLIENT", 1, WL_NAMES_HOST},
      {WL_KIND_DEVICE, "DEVICE", 0, WL_NAMES_NONE},
  };
  int i = 0;
  for (const WlObjType* t = WlObjTypes; t->keyword != nullptr; ++t, ++i) {
    // Stops before rows[i] would read past the nine expected rows if the table grows; the count
    // after the loop catches a table that is too short.
    ASSERT_LT(i, 9);
    EXPECT_EQ(rows[i].kind, t->kind);
    EXPECT_STREQ(rows[i].keyword, t->keyword);
    EXPECT_EQ(rows[i].trailing, t->trailingOptions) << t->keyword;
    EXPECT_EQ(rows[i].names, t->names) << t->keyword;
    EXPECT_EQ(t, WlFindObjType(t->kind));
  }
  EXPECT_EQ(9, i);
  // The row that ends the table has a null keyword and the unknown kind, so index 9 is still
  // readable.
  EXPECT_EQ(WL_KIND_UNKNOWN, WlObjTypes[9].kind);
  EXPECT_EQ(nullptr, WlFindObjType(42));
  // Keyword lookup ignores case but compares the whole word: "FILESYSTEMS" must not match on its
  // prefix FILESYSTEM.
  EXPECT_EQ(WL_KIND_NETWARE, WlFindObjKeyword("NetWare")->kind);
  EXPECT_EQ(nullptr, WlFindObjKeyword("FILESYSTEMS"));
}

TEST(WlInitObject, EveryKindConstructsAndFrees) {
  for (const WlObjType* t = WlObjTypes; t->keyword != nullptr; ++t) {
    WlObject obj;
    memset(&obj, 0xA5, sizeof obj);  // the constructor sets every field it owns
    WlInitObject(t->kind, &obj);
    EXPECT_EQ(t->kind, obj.kind);
    EXPECT_EQ(nullptr, obj.name);
    EXPECT_EQ(nullptr, obj.host);
    EXPECT_EQ(nullptr, obj.path);
    EXPECT_EQ(nullptr, obj.backupHost);
    EXPECT_EQ(0, obj.deviceRefs.count);
    EXPECT_EQ(0, obj.bsm.log);
    EXPECT_EQ(0, obj.bsm.protKind);
    obj.name = StrDup("n");
    obj.host = StrDup("h");
    obj.path = StrDup("/p");
    obj.backupHost = StrDup("b");
    WlFreeObject(&obj);
    EXPECT_EQ(nullptr, obj.name);
    EXPECT_EQ(nullptr, obj.backupHost);
  }
}

TEST(WlInitObject, KindDefaults) {
  WlObject obj;
  WlInitObject(WL_KIND_VORNDB, &obj);
  // An assertion that stops the test, since the next line reads element 0.
  ASSERT_EQ(1, obj.body.db.trees.count);
  EXPECT_STREQ("/", IVecStr(&obj.body.db.trees, 0));
  EXPECT_EQ(WlTriPositive, obj.body.db.dbCheck);
  // The same variable is constructed again below, so what it owns must be released first or the
  // tree text would leak.
  WlFreeObject(&obj);

  for (int32_t kind :
       {WL_KIND_FILESYSTEM, WL_KIND_VBFS, WL_KIND_WINFS, WL_KIND_HOST, WL_KIND_NETWARE}) {
    WlInitObject(kind, &obj);
    EXPECT_EQ(kind, obj.kind);
    // The default is -1, so a constructor that merely clears the body to zero fails here.
    EXPECT_EQ(-1, obj.body.fs.enhIncrNumber);
    EXPECT_EQ(-1, obj.body.fs.bto.waitCloneCopy);
    EXPECT_EQ(0, obj.body.fs.trees.count);
    WlFreeObject(&obj);
  }
  WlInitObject(WL_KIND_RAWDISK, &obj);
  EXPECT_EQ(-1, obj.body.raw.bto.waitCloneCopy);
  WlFreeObject(&obj);
}

TEST(WlInitObject, UnknownKindIsBlank) {
  WlObject obj;
  memset(&obj, 0xA5, sizeof obj);
  WlInitObject(42, &obj);
  EXPECT_EQ(WL_KIND_UNKNOWN, obj.kind);
  // Compared byte by byte because an unknown kind selects no member of the body. The 0xA5 fill
  // makes a byte left unset visible.
  const char* body = reinterpret_cast<const char*>(&obj.body);
  for (size_t i = 0; i < sizeof obj.body; ++i) ASSERT_EQ(0, body[i]) << i;
  obj.name = StrDup("n");
  WlFreeObject(&obj);  // no kind destructor to call
  EXPECT_EQ(nullptr, obj.name);
}

TEST(WlFindByKind, FindsTheFirstRecordOfTheKind) {
  WlDatalist list;
  WlInitList(&list);
  for (int32_t kind : {WL_KIND_FILESYSTEM, WL_KIND_RAWDISK}) {
    WlObject obj;
    WlInitObject(kind, &obj);
    IVecAdd(&list.defaults, &obj, sizeof obj);
  }
  auto* raw = static_cast<WlObject*>(WlFindByKind(&list.defaults, WL_KIND_RAWDISK));
  ASSERT_NE(nullptr, raw);
  // The result points at the list's own element, here index 1 because FILESYSTEM was added first.
  // It must not be freed separately.
  EXPECT_EQ(IVecAt(&list.defaults, 1), raw);
  EXPECT_EQ(nullptr, WlFindByKind(&list.defaults, WL_KIND_CLIENT));
  WlFreeList(&list);
}

TEST(WlFreeList, FreesEveryTextAndVector) {
  WlDatalist list;
  WlInitList(&list);
  // Walks the addresses of the members so that each one gets its own copy; a shared text would be
  // released more than once.
  for (char** t : {&list.group, &list.name, &list.description, &list.ownerUser, &list.ownerGroup,
                   &list.ownerHost, &list.preExec, &list.preExecHost, &list.backupCommand,
                   &list.backupCommandHost, &list.postExec, &list.postExecHost, &list.dynamicMin,
                   &list.dynamicMax, &list.notification, &list.abortOnId.value,
                   &list.abortTime.value, &list.bto.mirrors, &list.bto.metaName})
    *t = StrDup("x");
  IVecAddStr(&list.bto.variables, "v");
  WlMirror mirror;
  WlInitMirror(&mirror);
  mirror.description = StrDup("d");
  mirror.dynamicMinText = StrDup("1");
  IVecAdd(&list.mirrors, &mirror, sizeof mirror);
  WlObject obj;
  WlInitObject(WL_KIND_CLIENT, &obj);
  obj.body.client.exec = StrDup("e");
  IVecAddStr(&obj.body.client.args, "a");
  // There is no WlFreeObject for obj: the list's record now owns its texts and vectors, and
  // freeing both would release them twice.
  IVecAdd(&list.objects, &obj, sizeof obj);
  WlFreeList(&list);  // the leak checker of the sanitizer build holds the rest
  EXPECT_EQ(nullptr, list.name);
  EXPECT_EQ(nullptr, list.abortTime.value);
  EXPECT_EQ(0, list.objects.count);
  EXPECT_EQ(nullptr, list.bto.mirrors);
}

TEST(WlSetText, ReplacesAndClears) {
  char* text = nullptr;
  WlSetText(&text, "a");
  WlSetText(&text, "b");
  EXPECT_STREQ("b", text);
  // Setting null also leaves the test nothing to free.
  WlSetText(&text, nullptr);
  EXPECT_EQ(nullptr, text);
}

}  // namespace
