/*
 * Tests how a device object's options are written as text, together with the list and
 * quoted-string writers and the init and free calls. A test sets fields through D(), then Write()
 * runs WlPutDevice with Collect as the output callback and returns the accepted texts joined. The
 * callback is a plain function pointer without a context argument, so it reports through the
 * file-level calls and refuseAt, which SetUp resets before each test. Setting refuseAt makes
 * Collect fail from a chosen call on, which is how the stop-on-refusal rule is checked.
 */
#include "wldevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ivec.h"
#include "safemem.h"
#include "str.h"
#include "wlstruct.h"
#include "wltokens.h"

static const char SrcId[] = "$Header: /src/lib/parse/wldevice_test.cc /main/1 2026/12/12 vorn $";

namespace {

// What the writer handed out, one text per call; refuses from call `refuseAt`
// on (-1: never).
std::vector<std::string> calls;
int refuseAt = -1;
int Collect(const char* text) {
  // The size before this call is the call's own index, so refuseAt 0 refuses the very first text.
  if (refuseAt >= 0 && static_cast<int>(calls.size()) >= refuseAt) {
    // The marker makes a refused call count too: a writer that went on after a refusal would add a
    // second marker and show up in calls.size().
    calls.emplace_back("<refused>");
    return -1;
  }
  calls.emplace_back(text);
  return 0;
}

// Leaves the refusal markers out, so the result is just the text that was accepted.
std::string Joined() {
  std::string s;
  for (const std::string& c : calls)
    if (c != "<refused>") s += c;
  return s;
}

class WlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    // StopsAtTheFirstRefusal ends with refuseAt still set; without this the next test would have
    // its output refused.
    refuseAt = -1;
    // Clears the head fields as well, since WlInitDevice sets the kind and the body but leaves the
    // rest of the head alone.
    obj_ = WlObject{};
    WlInitDevice(&obj_);
  }
  void TearDown() override { WlFreeDevice(&obj_); }

  WlDeviceBody& D() { return obj_.body.device; }
  std::string Write(int depth, const PsToken* table = WlDatalistTable) {
    // Starts afresh, so a test may call Write repeatedly and sees the last output only.
    calls.clear();
    EXPECT_EQ(0, WlPutDevice(&obj_, Collect, depth, table));
    return Joined();
  }
  // Every option set.
  void SetAll() {
    // For append, crc and rescan 1 gives the "-no_" spelling and 2 the positive one, so this set
    // covers both. deviceSwitch is set although no line is expected for it.
    D().concurrency = 4;
    D().append = 2;
    D().crc = 1;
    D().deviceSwitch = 2;
    D().rescan = 2;
    D().sync = 2;
    D().pool = StrDup("Default DLT");
    D().buffers = 8;
    D().segment = 2000;
    D().resourceType = StrDup("tape");
    D().xcopy = StrDup("x y");
    IVecAddStr(&D().prealloc, "M1");
    // "<", a blank and a name make this element an include, so its name alone is quoted in the
    // output.
    IVecAddStr(&D().prealloc, "< media list");
    D().preferredHost = StrDup("alpha");
  }

  WlObject obj_{};
};

TEST_F(WlDeviceTest, InitSetsTheKindAndAnEmptyBody) {
  WlObject o{};
  // The object's own address serves as a recognisable non-null value; it is compared, not read as
  // text.
  o.name = reinterpret_cast<char*>(&o);  // the head is left alone
  WlInitDevice(&o);
  EXPECT_EQ(WL_KIND_DEVICE, o.kind);
  EXPECT_EQ(reinterpret_cast<char*>(&o), o.name);
  EXPECT_EQ(0, o.body.device.prealloc.count);
  EXPECT_EQ(11, o.body.device.prealloc.slotCap);
  EXPECT_EQ(641, o.body.device.prealloc.byteCap);
  EXPECT_EQ(nullptr, o.body.device.prealloc.destroy);
  WlFreeDevice(&o);
}

TEST_F(WlDeviceTest, FreshBodyWritesNothing) {
  for (int depth : {0, 1, 3}) EXPECT_EQ("", Write(depth)) << depth;
  // Joined() cannot tell no call from calls with empty texts, so the count is checked as well.
  EXPECT_TRUE(calls.empty());
}

// The example body at depth 1 with the DATALIST table.
TEST_F(WlDeviceTest, ExampleAtDepthOne) {
  D().concurrency = 3;
  D().crc = 1;
  D().pool = StrDup("P");
  D().buffers = 8;
  IVecAddStr(&D().prealloc, "M1");
  IVecAddStr(&D().prealloc, "M2");
  EXPECT_EQ(
      "\t-concurrency 3\n"
      "\t-no_crc\n"
      "\t-pool \"P\"\n"
      "\t-buf 8\n"
      "\t-prealloc\n"
      "\t\t\"M1\"\n"
      "\t\t\"M2\"\n",
      Write(1));
}

TEST_F(WlDeviceTest, EveryOptionInOrderInBothForms) {
  SetAll();
  const char* block =
      "\t\t-concurrency 4\n"
      "\t\t-append\n"
      "\t\t-no_crc\n"
      "\t\t-rescan\n"
      "\t\t-sync\n"
      "\t\t-pool \"Default DLT\"\n"
      "\t\t-segment 2000\n"
      "\t\t-buf 8\n"
      "\t\t-restype \"tape\"\n"
      "\t\t-xcopy \"x y\"\n"
      "\t\t-prealloc\n"
      "\t\t\t\"M1\"\n"
      "\t\t\t< \"media list\"\n"
      "\t\t-mp_preferred_host \"alpha\"\n";
  EXPECT_EQ(block, Write(2));
  EXPECT_EQ(block, Write(2, WlBarlistTable));
  // The inline form has no blanks, quotes or newlines between its parts, and leaves out
  // concurrency, rescan, pool, restype, prealloc and the preferred host.
  EXPECT_EQ("-append-no_crc-sync-segment2000-buf8-xcopyx y", Write(0));
}

// One switch or number at a time: its line, or nothing.
TEST_F(WlDeviceTest, SwitchSpellingsAndNumbers) {
  struct Case {
    int32_t WlDeviceBody::*field;
    int32_t value;
    const char* line;
  };
  // The rules differ by field: concurrency is written for a nonzero value, even -2, while buffers
  // and segment need a value above 0, and sync has one spelling for both 1 and 2.
  const Case cases[] = {
      {&WlDeviceBody::append, 1, "\t-no_append\n"},
      {&WlDeviceBody::append, 2, "\t-append\n"},
      {&WlDeviceBody::crc, 1, "\t-no_crc\n"},
      {&WlDeviceBody::crc, 2, "\t-crc\n"},
      {&WlDeviceBody::rescan, 1, "\t-no_rescan\n"},
      {&WlDeviceBody::rescan, 2, "\t-rescan\n"},
      {&WlDeviceBody::sync, 2, "\t-sync\n"},
      {&WlDeviceBody::sync, 1, "\t-sync\n"},
      {&WlDeviceBody::deviceSwitch, 1, ""},
      {&WlDeviceBody::deviceSwitch, 2, ""},
      {&WlDeviceBody::concurrency, -2, "\t-concurrency -2\n"},
      {&WlDeviceBody::concurrency, 0, ""},
      {&WlDeviceBody::buffers, 0, ""},
      {&WlDeviceBody::buffers, -1, ""},
      {&WlDeviceBody::buffers, 1, "\t-buf 1\n"},
      {&WlDeviceBody::segment, -5, ""},
      {&WlDeviceBody::segment, INT32_MAX, "\t-segment 2147483647\n"},
  };
  for (const Case& c : cases) {
    D().*c.field = c.value;
    EXPECT_EQ(c.line, Write(1)) << c.line << c.value;
    // Back to unset, so that the next case's output holds its own line only.
    D().*c.field = 0;
  }
}

TEST_F(WlDeviceTest, QuotesChosenByTheFirstQuoteCharacter) {
  struct Case {
    const char* pool;
    const char* line;
  };
  // In it's "x" the apostrophe comes first, so double quotes enclose the text although it contains
  // some. The blank in it rules out the bare form.
  const Case cases[] = {
      {"plain", "\t-pool \"plain\"\n"},       {"say \"x\"", "\t-pool 'say \"x\"'\n"},
      {"it's", "\t-pool \"it's\"\n"},         {"it's \"x\"", "\t-pool \"it's \"x\"\"\n"},
      {"\"a\" 'b'", "\t-pool '\"a\" 'b''\n"}, {"", "\t-pool \"\"\n"},
  };
  for (const Case& c : cases) {
    D().pool = StrDup(c.pool);
    EXPECT_EQ(c.line, Write(1)) << c.pool;
    SAFE_FREE(D().pool);
    // The text is already released; a null pointer keeps TearDown from releasing it again.
    D().pool = nullptr;
  }
}

// Only "<", a blank and a name is an include; "<tight" came from a string
// and is written as one, so that it reads back as itself. A name holding
// both quote kinds came from a word and is written as one after "< ".
TEST_F(WlDeviceTest, ListElementsAndIncludes) {
  IVec list;
  IVecInit(&list, 4, 64, nullptr);
  for (const char* e : {"M1", "< inc", "<tight", "<", "a<b", "< ", "< a'b\"c", "a'b\"c"})
    IVecAddStr(&list, e);
  calls.clear();
  EXPECT_EQ(0, WlPutList(&list, Collect, 2));
  EXPECT_EQ(
      "\t\t\"M1\"\n"
      "\t\t< \"inc\"\n"
      "\t\t\"<tight\"\n"
      "\t\t\"<\"\n"
      "\t\t\"a<b\"\n"
      "\t\t< \"\"\n"
      "\t\t< a'b\"c\n"  // no quote encloses both kinds: the name is written bare
      "\t\ta'b\"c\n",
      Joined());
  calls.clear();
  // At depth 0 an include loses its blank, so "< inc" and "<tight" both come out as "<" and a
  // name.
  EXPECT_EQ(0, WlPutList(&list, Collect, 0));
  EXPECT_EQ("M1<inc<tight<a<b<<a'b\"ca'b\"c", Joined());
  IVecFree(&list);

  calls.clear();
  EXPECT_EQ(0, WlPutQuoted("q\"", Collect, 0));
  EXPECT_EQ("q\"", Joined());
}

// The writer stops at the first refusal, writes nothing more, and returns
// -1; whatever call refuses.
TEST_F(WlDeviceTest, StopsAtTheFirstRefusal) {
  SetAll();
  const std::string whole = Write(1);
  const int total = static_cast<int>(calls.size());
  for (int at = 0; at < total; ++at) {
    calls.clear();
    refuseAt = at;
    EXPECT_EQ(-1, WlPutDevice(&obj_, Collect, 1, WlDatalistTable)) << at;
    // Calls 0 to at - 1 were accepted and call at refused, which makes at + 1 entries when the
    // writer stops there.
    EXPECT_EQ(static_cast<size_t>(at) + 1, calls.size()) << at;
    // What was accepted must be a prefix of the full output: nothing skipped or reordered.
    EXPECT_EQ(0U, whole.find(Joined())) << at;
  }
}

TEST_F(WlDeviceTest, FreeReleasesEveryTextAndKeepsNumbers) {
  SetAll();
  WlFreeDevice(&obj_);
  EXPECT_EQ(nullptr, D().pool);
  EXPECT_EQ(nullptr, D().resourceType);
  EXPECT_EQ(nullptr, D().xcopy);
  EXPECT_EQ(nullptr, D().preferredHost);
  EXPECT_EQ(nullptr, D().prealloc.data);
  EXPECT_EQ(4, D().concurrency);
  EXPECT_EQ(8, D().buffers);
  WlInitDevice(&obj_);  // for TearDown
}

TEST_F(WlDeviceTest, FreeOfAnotherKindIsFatal) {
  WlObject other{};
  other.kind = 2;
  // The death test runs the statement in a child process, and the empty pattern accepts whatever
  // message it ends with.
  EXPECT_DEATH(WlFreeDevice(&other), "");
}

}  // namespace
