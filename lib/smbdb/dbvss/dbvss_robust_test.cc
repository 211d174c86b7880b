// Robustness of the VSS record parse: random and mutated clone and metadata
// files give 0 or -1, never a fault, and whatever reads as a record builds
// and reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbvss.h"
#include "dbvsstestutil.h"
#include "erh.h"
#include "robust_testutil.h"
#include "safemem.h"

namespace {

template <typename Record>
void Check(const std::string& s, int (*parse)(const char*, void*, int),
           int (*build)(const void*, char**), int (*freeItem)(void*)) {
  const std::vector<char> text = ExactCopy(s.substr(0, s.find('\0')) + '\0');
  Record r;
  const int rc = parse(text.data(), &r, 1);
  ASSERT_TRUE(rc == 0 || rc == -1);
  if (rc == 0) {
    char* built = nullptr;
    ASSERT_EQ(build(&r, &built), 0);
    Record again;
    EXPECT_EQ(parse(built, &again, 1), 0) << built;
    freeItem(&again);
    safe_free(built, __FILE__, __LINE__);
  }
  freeItem(&r);
  ErhClear(__FILE__, __LINE__);
}

TEST(VssParseRobust, MutatedCloneFiles) {
  RobustGen g(7112);
  const std::string valid = CloneFile("S1");
  for (int round = 0; round < 3000; ++round)
    Check<VssCloneInfo>(g.MutateSome(valid), dbVss_parseContent_clone, dbVss_buildContent_clone,
                        dbVss_freeItem_clone);
}

TEST(VssParseRobust, MutatedMetadataFiles) {
  RobustGen g(7114);
  const std::string valid = MetadataFile("2026/12/12-1", 1, "2 4 <c/>\n3 <w>\n");
  for (int round = 0; round < 3000; ++round)
    Check<VssMetadataInfo>(g.MutateSome(valid), dbVss_parseContent_metadata,
                           dbVss_buildContent_metadata, dbVss_freeItem_metadata);
}

}  // namespace
