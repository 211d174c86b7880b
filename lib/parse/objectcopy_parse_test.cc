/*
 * Checks that the text forms of a copy and of a consolidation specification are read into the
 * right CopySpec records, and that faulty text is refused with the right error. Parse() resets the
 * fixture's spec_ and the error state, then feeds a string character by character through
 * NextChar() to one of the two parsers. The round-trip test goes the other way first: it fills a
 * model, lets the writer send its text to Collect(), parses that text and compares the two
 * specifications as strings made by Describe(). Two tables drive the bulk of the cases,
 * kRoundTrips for what must survive and kBad for what must fail. Error state, time zone and device
 * limit are process-wide, so the fixture sets them before each test and puts them back or clears
 * them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

#include "erh.h"
#include "globopt.h"
#include "objectcopy.h"
#include "objname.h"
#include "str.h"
#include "tracetest.h"
#include "wlparse.h"

namespace {

// The text being read; the callback keeps its position in the context pair
// it is given, so it works only when it always gets the caller's pair.
struct Source {
  std::string text;
  size_t pos = 0;
};
// Gives the parser one character per call and 0 once the text is used up, so a zero byte inside a
// text would look like its end. The cast through unsigned char keeps bytes above 127 from turning
// into negative values. The second context pointer is expected to be null, which shows that the
// parser hands on both pointers in their places.
int NextChar(void* a, void* b) {
  Source* s = static_cast<Source*>(a);
  EXPECT_EQ(nullptr, b);
  return s->pos < s->text.size() ? static_cast<unsigned char>(s->text[s->pos++]) : 0;
}

// What the writer hands out, joined.
std::string written;
// Appends to a global, because the output callback has no context pointer to carry a target.
// Whoever lists a specification has to clear the string first, or the text of the previous one is
// still in front.
int Collect(const char* text) {
  written += text;
  return 0;
}

using ParseFn = int (*)(CopySpec*, PsNextCharFn, void*, void*);
using ListFn = int (*)(const CopySpec*, WlOutputFn);

// Ties a parser to the writer of the same mode, so that a round trip cannot mix the two: several
// keywords are accepted in one mode and refused in the other.
struct Form {
  ParseFn parse;
  ListFn list;
};
constexpr Form kCopy = {ObjectCopyParse, ObjectCopyList};
constexpr Form kConsolidation = {ObjectConsolidationParse, ObjectConsolidationList};

// The quotes around each text keep the list boundaries visible: one name "a b" gives ["a b"],
// while the two names "a" and "b" give ["a""b"].
void Texts(std::ostream& os, const IVec& v) {
  os << "[";
  for (int i = 0; i < v.count; ++i) os << "\"" << IVecStr(&v, i) << "\"";
  os << "]";
}

// Every field of a specification, as text, for comparing two of them.
std::string Describe(const CopySpec& s) {
  // Two specifications count as equal when these strings are equal, so a field that is not printed
  // here is not compared by the round trips. A new field in the records has to be added here as
  // well.
  std::ostringstream os;
  const CopyOptions& o = s.options;
  os << "options log=" << o.log << " prot=" << o.protKind << "/" << o.protValue
     << " cat=" << o.catKind << "/" << o.catValue << " recycle=" << o.recycle
     << " eject=" << StrOrEmpty(o.ejectLocation) << " priority=";
  Texts(os, o.locationPriority);
  os << " dynamic=" << o.dynamicMin << "," << o.dynamicMax << "\n";
  for (int i = 0; i < s.mappings.count; ++i) {
    const CopyMapping* m = static_cast<const CopyMapping*>(IVecAt(&s.mappings, i));
    os << "mapping " << m->source << " -> " << m->replacement << "\n";
  }
  os << "consolidation devices ";
  Texts(os, s.consolidationDevices);
  os << "\n";
  for (int i = 0; i < s.filters.count; ++i) {
    const CopyFilter* f = static_cast<const CopyFilter*>(IVecAt(&s.filters, i));
    os << "filter " << f->kind << " ";
    Texts(os, f->datalists);
    Texts(os, f->libraries);
    Texts(os, f->objects);
    os << " " << f->copies << " " << f->firstTime << " " << f->relativeTime << " "
       << f->absoluteTime << "\n";
  }
  // Objects and devices share one vector, so their order relative to each other is part of the
  // comparison. The kind decides which part of the entry is read; whatever is not an object is
  // printed as a device.
  for (int i = 0; i < s.entries.count; ++i) {
    const CopyEntry* e = static_cast<const CopyEntry*>(IVecAt(&s.entries, i));
    if (e->kind == OC_ENTRY_OBJECT) {
      const CopyObject& b = e->object;
      os << "object \"" << StrOrEmpty(b.name) << "\" \"" << StrOrEmpty(b.session)
         << "\" copyid=" << b.copyId << " fixed=" << b.fixedCopy << " log=" << b.log
         << " prot=" << b.protKind << "/" << b.protValue << " cat=" << b.catKind << "/"
         << b.catValue << " recycle=" << b.recycle << " source=" << StrOrEmpty(b.sourceDevice)
         << " cons=" << StrOrEmpty(b.consolidationDevice) << " map=";
      for (int j = 0; j < b.fixedCopyMap.count; ++j)
        os << *static_cast<const int32_t*>(IVecAt(&b.fixedCopyMap, j)) << ",";
      os << "\n";
    } else {
      const WlDeviceBody& d = e->device.body;
      os << "device \"" << StrOrEmpty(e->device.name) << "\" " << d.concurrency << " " << d.append
         << d.crc << d.deviceSwitch << d.rescan << d.sync << " pool=" << StrOrEmpty(d.pool) << " "
         << d.buffers << " " << d.segment << " " << StrOrEmpty(d.resourceType) << " "
         << StrOrEmpty(d.xcopy) << " host=" << StrOrEmpty(d.preferredHost) << " ";
      Texts(os, d.prealloc);
      os << "\n";
    }
  }
  return os.str();
}

// The reader stores days and weeks in seconds.
void CountsToSeconds(int32_t kind, int64_t* value) {
  // Only the two counted kinds change: 3 days become 3 times OcSecondsPerDay, while the timestamp
  // of an "until" and the 0 of the other kinds stay as they are.
  if (kind == OC_PROT_DAYS) *value *= OcSecondsPerDay;
  if (kind == OC_PROT_WEEKS) *value *= OcSecondsPerWeek;
}
// Turns a model into what the reader should deliver for it. It has to run after the model was
// written, since the writer expects plain counts, and just once, since a second run would multiply
// again.
void CountsToSeconds(CopySpec* s) {
  CountsToSeconds(s->options.protKind, &s->options.protValue);
  CountsToSeconds(s->options.catKind, &s->options.catValue);
  // Devices are passed over because they carry no protection or catalog values.
  for (int i = 0; i < s->entries.count; ++i) {
    CopyEntry* e = static_cast<CopyEntry*>(IVecAt(&s->entries, i));
    if (e->kind != OC_ENTRY_OBJECT) continue;
    CountsToSeconds(e->object.protKind, &e->object.protValue);
    CountsToSeconds(e->object.catKind, &e->object.catValue);
  }
}

// Already in the form that the reader stores, a date, a blank and four digits, so a session that
// was written must come back unchanged.
constexpr char kSession[] = "2026/12/12 0042";
// The last second of a day, and right only for UTC, which is why the fixture fixes the time zone.
constexpr int64_t kUntil = 1777679999;  // 2026/05/01 23:59:59 UTC

// Setting up a specification to write.
CopyObject& AddObject(CopySpec* s, const char* name, const char* session = kSession) {
  CopyEntry e;
  OCC_initEntry(&e, OC_ENTRY_OBJECT);
  e.object.name = StrDup(name);
  e.object.session = StrDup(session);
  IVecAdd(&s->entries, &e, sizeof e);
  return static_cast<CopyEntry*>(IVecAt(&s->entries, s->entries.count - 1))->object;
}
CopyDevice& AddDevice(CopySpec* s, const char* name) {
  CopyEntry e;
  OCC_initEntry(&e, OC_ENTRY_DEVICE);
  e.device.name = StrDup(name);
  IVecAdd(&s->entries, &e, sizeof e);
  return static_cast<CopyEntry*>(IVecAt(&s->entries, s->entries.count - 1))->device;
}
CopyFilter& AddFilter(CopySpec* s, int32_t kind) {
  CopyFilter f;
  OCC_initFilter(&f, kind);
  IVecAdd(&s->filters, &f, sizeof f);
  return *static_cast<CopyFilter*>(IVecAt(&s->filters, s->filters.count - 1));
}
// The names go into the record itself, so neither may be longer than OcDeviceNameLen characters.
void AddMapping(CopySpec* s, const char* from, const char* to) {
  CopyMapping m;
  OCC_initDeviceMapping(&m);
  strcpy(m.source, from);
  strcpy(m.replacement, to);
  IVecAdd(&s->mappings, &m, sizeof m);
}

// Owns the specification that the tests read into, and the process-wide settings that the parsers
// depend on.
class ObjectCopyParseTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    // tzset() is needed for the C library to take up the changed variable; without UTC the "until"
    // dates would be off by the local offset from kUntil.
    setenv("TZ", "UTC", 1);
    tzset();
    ErhState = ErhStateRec{};
    savedMax_ = GlobalOptions.MaxDaPerMa;
    // The DEVICE cases count on this number: a concurrency of 32 is read back in kRoundTrips, and
    // 33 is refused in kBad.
    GlobalOptions.MaxDaPerMa = 32;
    ObjectCopyInit(&spec_);
  }
  void TearDown() override {
    ObjectCopyFree(&spec_);
    GlobalOptions.MaxDaPerMa = savedMax_;
    ErhState = ErhStateRec{};
    unsetenv("TZ");
    tzset();
    TraceTest::TearDown();
  }

  // Reads text into a fresh spec_.
  int Parse(const std::string& text, ParseFn parse = ObjectCopyParse) {
    ObjectCopyFree(&spec_);
    ObjectCopyInit(&spec_);
    ErhState = ErhStateRec{};
    Source src{text};
    return parse(&spec_, NextChar, &src, nullptr);
  }
  const CopyEntry& Entry(int i) { return *static_cast<CopyEntry*>(IVecAt(&spec_.entries, i)); }
  const CopyFilter& Filter(int i) { return *static_cast<CopyFilter*>(IVecAt(&spec_.filters, i)); }

  CopySpec spec_;
  int32_t savedMax_ = 0;
};

// The writer's example: seven days of protection, logging, one object.
TEST_F(ObjectCopyParseTest, ReadsTheWritersExample) {
  ASSERT_EQ(0,
            Parse("OPTIONS\n{\n\t-protect days 7\n\t-log\n}\n\n"
                  "OBJECT \"N\" \"2006/05/19-3\"\n{\n\t-copyid 1\n\t-sourcedevice \"D\"\n}\n\n"));
  EXPECT_EQ(OC_PROT_DAYS, spec_.options.protKind);
  // 7 days of 86400 seconds each.
  EXPECT_EQ(604800, spec_.options.protValue);
  EXPECT_EQ(OC_LOG_ALL, spec_.options.log);
  ASSERT_EQ(1, spec_.entries.count);
  const CopyObject& o = Entry(0).object;
  EXPECT_STREQ("N", o.name);
  // The text has "2006/05/19-3": the dash becomes a blank and the number is filled up with zeros
  // to four digits.
  EXPECT_STREQ("2006/05/19 0003", o.session);
  EXPECT_EQ(1, o.copyId);
  EXPECT_STREQ("D", o.sourceDevice);
  EXPECT_EQ(0, ErhErrno());
}

// One case: set fills an initialized, empty model, form picks writer and parser, and what names
// the case in failure messages. The set functions capture nothing, as they are kept as plain
// function pointers.
struct RoundTrip {
  const char* what;
  const Form* form;
  void (*set)(CopySpec*);
};

// Everything that the writers write reads back into the same records (days
// and weeks as seconds), in the copy and in the consolidation form.
const RoundTrip kRoundTrips[] = {
    {"empty", &kCopy, [](CopySpec*) {}},
    {"every option", &kCopy,
     [](CopySpec* s) {
       CopyOptions& o = s->options;
       o.protKind = OC_PROT_UNTIL;
       o.protValue = kUntil;
       o.catKind = OC_PROT_WEEKS;
       o.catValue = 2;
       o.log = OC_LOG_FILES;
       o.recycle = 1;
       o.ejectLocation = StrDup("shelf 2");
       IVecAddStr(&o.locationPriority, "lib1");
       // A blank inside a name shows that the writer quotes it and that the reader does not split
       // it.
       IVecAddStr(&o.locationPriority, "lib 2");
       o.dynamicMin = 0;
       o.dynamicMax = INT32_MAX;
     }},
    {"options of a consolidation", &kConsolidation,
     [](CopySpec* s) {
       s->options.protKind = OC_PROT_DAYS;
       // The largest count that the reader takes. In seconds it is 2147483647 * 86400, far beyond
       // 32 bits, so it also shows that the stored value is 64 bits wide.
       s->options.protValue = INT32_MAX;
       s->options.catKind = OC_PROT_NONE;
       s->options.log = OC_LOG_NONE;
       IVecAddStr(&s->options.locationPriority, "L");
     }},
    {"protection kinds", &kCopy,
     [](CopySpec* s) {
       const int32_t kinds[] = {OC_PROT_NONE, OC_PROT_PERMANENT, OC_PROT_SOURCE, OC_PROT_DAYS};
       for (int32_t kind : kinds) {
         CopyObject& o = AddObject(s, "02 h:/ // x");
         o.protKind = kind;
         o.protValue = kind == OC_PROT_DAYS ? 3 : 0;
         // "-keepcatalog none" is refused inside an OBJECT, as kBad shows, so the first object
         // takes an "until" date for its catalog instead.
         o.catKind = kind == OC_PROT_NONE ? OC_PROT_UNTIL : kind;
         o.catValue = kind == OC_PROT_NONE ? kUntil : o.protValue;
       }
     }},
    {"log levels and recycling", &kCopy,
     [](CopySpec* s) {
       // Runs through the levels as consecutive numbers; the recycle flag follows the parity of
       // the level.
       for (int32_t log = OC_LOG_NONE; log <= OC_LOG_FILES; ++log) {
         CopyObject& o = AddObject(s, "O");
         o.log = log;
         o.recycle = log % 2;
       }
       s->options.log = OC_LOG_DIRS;
     }},
    {"mappings", &kCopy,
     [](CopySpec* s) {
       AddMapping(s, "DLT1", "DLT9");
       // An empty replacement has to be written as an empty quoted text, because the reader
       // insists on two strings per mapping.
       AddMapping(s, "a b", "");
       // A name of exactly the greatest length must come back whole; SessionsAndNames covers the
       // cutting of longer ones.
       AddMapping(s, std::string(OcDeviceNameLen, 'm').c_str(), "x");
     }},
    {"filters of a copy", &kCopy,
     [](CopySpec* s) {
       CopyFilter& d = AddFilter(s, OC_FILTER_DATALIST);
       IVecAddStr(&d.datalists, "weekly");
       IVecAddStr(&d.datalists, "daily full");
       // A filter without names must still come back as a filter of its own and not vanish.
       AddFilter(s, OC_FILTER_DATALIST);
       AddFilter(s, OC_FILTER_PROTECTED_ONLY);
       AddFilter(s, OC_FILTER_NUMBER_OF_COPIES).copies = 2;
       CopyFilter& rel = AddFilter(s, OC_FILTER_TIMEFRAME);
       rel.firstTime = 24;
       rel.relativeTime = 0;
       CopyFilter& abs = AddFilter(s, OC_FILTER_TIMEFRAME);
       abs.firstTime = 1000;
       // The end of the time frame is in absoluteTime here and in relativeTime above. Describe()
       // prints both, so an end read into the wrong field is noticed.
       abs.absoluteTime = INT32_MAX;
       IVecAddStr(&AddFilter(s, OC_FILTER_LIBRARIES).libraries, "lib");
     }},
    {"filters of a consolidation", &kConsolidation,
     [](CopySpec* s) {
       IVecAddStr(&AddFilter(s, OC_FILTER_DATALIST).datalists, "dl");
       CopyFilter& t = AddFilter(s, OC_FILTER_TIMEFRAME);
       t.firstTime = 1;
       t.relativeTime = 2;
       IVecAddStr(&AddFilter(s, OC_FILTER_LIBRARIES).libraries, "l");
       CopyFilter& o = AddFilter(s, OC_FILTER_OBJECTS);
       IVecAddStr(&o.objects, "02 a:/ // x");
       // The blank at the end belongs to the name and has to survive the writing and reading.
       IVecAddStr(&o.objects, "02 b:/c // ");
       AddFilter(s, OC_FILTER_OBJECTS);
     }},
    {"objects and devices of a copy", &kCopy,
     [](CopySpec* s) {
       CopyDevice& d = AddDevice(s, "DLT1");
       d.body.concurrency = 32;
       d.body.append = WlTriNegative;
       d.body.crc = WlTriPositive;
       d.body.rescan = WlTriNegative;
       d.body.sync = WlTriPositive;
       d.body.pool = StrDup("Pool A");
       d.body.buffers = 8;
       d.body.segment = 2000;
       d.body.resourceType = StrDup("tape");
       d.body.xcopy = StrDup("x y");
       IVecAddStr(&d.body.prealloc, "M1");
       IVecAddStr(&d.body.prealloc, "M 2");
       d.body.preferredHost = StrDup("alpha");
       CopyObject& o = AddObject(s, "02 alpha:/data // label");
       // With INT32_MAX in the second object below, this covers both ends of the range of copy
       // numbers.
       o.copyId = 0;
       o.fixedCopy = 1;
       o.protKind = OC_PROT_WEEKS;
       o.protValue = 1;
       o.catKind = OC_PROT_SOURCE;
       o.sourceDevice = StrDup("DLT0");
       AddDevice(s, "empty");
       AddObject(s, "second", "2026/01/02 0001").copyId = INT32_MAX;
     }},
    {"objects of a consolidation", &kConsolidation,
     [](CopySpec* s) {
       IVecAddStr(&s->consolidationDevices, "C1");
       IVecAddStr(&s->consolidationDevices, "C 2");
       AddMapping(s, "S", "R");
       CopyObject& o = AddObject(s, "02 a:/ // ");
       o.copyId = 3;
       o.consolidationDevice = StrDup("C1");
       // The elements are int32_t, the type that Describe() reads them back as, so the size given
       // here has to match it.
       for (int32_t n : {0, 7, INT32_MAX}) IVecAdd(&o.fixedCopyMap, &n, sizeof n);
       AddDevice(s, "D").body.concurrency = 1;
       AddObject(s, "b").fixedCopy = 1;
     }},
};

TEST_F(ObjectCopyParseTest, ReadsBackWhatTheWritersWrite) {
  for (const RoundTrip& r : kRoundTrips) {
    CopySpec model;
    ObjectCopyInit(&model);
    r.set(&model);
    written.clear();
    // The writer must see the model before CountsToSeconds() changes it; in the other order 2
    // weeks would be written as a count of 1209600 weeks.
    ASSERT_EQ(0, r.form->list(&model, Collect)) << r.what;
    CountsToSeconds(&model);
    EXPECT_EQ(0, Parse(written, r.form->parse)) << r.what << "\n" << written;
    EXPECT_EQ(0, ErhErrno()) << r.what;
    EXPECT_EQ(Describe(model), Describe(spec_)) << r.what << "\n" << written;
    ObjectCopyFree(&model);
  }
}

// Keywords in any case and order, "{" skipped anywhere in a block, comments
// and blank space anywhere.
TEST_F(ObjectCopyParseTest, FreeLayout) {
  // The second "{" after OPTIONS and the one after -log_dirs open nothing, so one "}" closes each
  // block. An OBJECT also takes keywords before its brace, as with -recycle here, whereas FILTER
  // and DEVICE demand the brace at once.
  ASSERT_EQ(0, Parse("filter DATALIST { \"a\" } options -LOG { { -protect Weeks 2 }"
                     "  # a comment\n read_device_mapping {\"s\" \"r\"}"
                     "object \"O\" \"S\" -recycle { -log_dirs { -no_recycle } "
                     "Device \"D\" { -crc }"));
  EXPECT_EQ(OC_LOG_ALL, spec_.options.log);
  EXPECT_EQ(2 * OcSecondsPerWeek, spec_.options.protValue);
  EXPECT_EQ(1, spec_.mappings.count);
  EXPECT_EQ(1, spec_.filters.count);
  ASSERT_EQ(2, spec_.entries.count);
  EXPECT_STREQ("S", Entry(0).object.session);  // no '-': kept as it stands
  // Both -recycle and -no_recycle are given; the later one wins.
  EXPECT_EQ(0, Entry(0).object.recycle);
  EXPECT_EQ(OC_LOG_DIRS, Entry(0).object.log);
  EXPECT_EQ(WlTriPositive, Entry(1).device.body.crc);
}

TEST_F(ObjectCopyParseTest, SessionsAndNames) {
  ASSERT_EQ(0, Parse("OBJECT \"a\" \"2026/12/01-3\" { } OBJECT \"b\" \"no-session\" { }"
                     "OBJECT \"c\" \"2026/12/01 0003\" { }"));
  EXPECT_STREQ("2026/12/01 0003", Entry(0).object.session);
  EXPECT_STREQ("no-session", Entry(1).object.session);
  EXPECT_STREQ("2026/12/01 0003", Entry(2).object.session);
  // Longer than a device name may be: the reader cuts it to OcDeviceNameLen characters and reports
  // no error.
  const std::string longName(40, 'n');
  ASSERT_EQ(0, Parse("READ_DEVICE_MAPPING { \"" + longName + "\" \"r\" }"));
  EXPECT_EQ(std::string(OcDeviceNameLen, 'n'),
            static_cast<const CopyMapping*>(IVecAt(&spec_.mappings, 0))->source);
}

TEST_F(ObjectCopyParseTest, NumbersAreReadIn64Bits) {
  ASSERT_EQ(0, Parse("OPTIONS { -protect weeks 2147483647 -keepcatalog days 2147483647 }"));
  EXPECT_EQ(int64_t{INT32_MAX} * OcSecondsPerWeek, spec_.options.protValue);
  EXPECT_EQ(int64_t{INT32_MAX} * OcSecondsPerDay, spec_.options.catValue);
  // One more than INT32_MAX; 2^32 + 1, which would pass as 1 if it were cut to 32 bits; a number
  // too large even for 64 bits; a negative one; and digits followed by a letter. Each is tried in
  // five places where a number is read.
  for (const char* number : {"2147483648", "4294967297", "99999999999999999999", "-1", "1x"}) {
    for (const std::string& text : {std::string("OPTIONS { -protect days ") + number + " }",
                                    std::string("OPTIONS { -dynamic 1 ") + number + " }",
                                    std::string("OBJECT \"o\" \"s\" { -copyid ") + number + " }",
                                    std::string("FILTER timeframe { -abstime ") + number + " 1 }",
                                    std::string("FILTER number_of_copies { ") + number + " }"}) {
      EXPECT_EQ(-1, Parse(text)) << text;
      EXPECT_EQ(OC_ERR_NUMBER, ErhErrno()) << text;
    }
  }
  // Stands apart from the loop because the copy parser refuses -fixedcopymap as a keyword before
  // it gets to the numbers.
  EXPECT_EQ(-1,
            Parse("OBJECT \"o\" \"s\" { -fixedcopymap 1 2147483648 }", ObjectConsolidationParse));
  EXPECT_EQ(OC_ERR_NUMBER, ErhErrno());
}

TEST_F(ObjectCopyParseTest, FixedCopyMapOfAConsolidation) {
  // The list has no end mark of its own: it takes 1 and 2 and stops at -fixedcopy, which is then
  // read as the next keyword.
  ASSERT_EQ(0,
            Parse("OBJECT \"o\" \"s\" { -fixedcopymap 1 2 -fixedcopy }", ObjectConsolidationParse));
  const CopyObject& o = Entry(0).object;
  ASSERT_EQ(2, o.fixedCopyMap.count);
  EXPECT_EQ(1, *static_cast<const int32_t*>(IVecAt(&o.fixedCopyMap, 0)));
  EXPECT_EQ(2, *static_cast<const int32_t*>(IVecAt(&o.fixedCopyMap, 1)));
  EXPECT_EQ(1, o.fixedCopy);
  // An empty list is accepted, unlike a -copyid without its number. From here on the reference o
  // above is stale, so the entry is fetched anew.
  ASSERT_EQ(0, Parse("OBJECT \"o\" \"s\" { -fixedcopymap }", ObjectConsolidationParse));
  EXPECT_EQ(0, Entry(0).object.fixedCopyMap.count);
}

struct Bad {
  const char* text;
  ParseFn parse;
  // The code depends on what was expected where reading stopped. A text that ends early gives
  // OC_ERR_KEYWORD in an OPTIONS block, OC_ERR_FILTER_END in a FILTER list and OC_ERR_STRING in
  // CONSOLIDATION_DEVICES. Blocks such as OPTIONS and FILTER have to precede the first OBJECT or
  // DEVICE; after it they are refused as keywords.
  int code;
  // ERH_SEV_ERROR is expected for a keyword that belongs to the other mode, such as -fixedcopymap
  // in a copy, and for a missing string in CONSOLIDATION_DEVICES. The remaining cases, among them
  // unknown or misplaced keywords, expect ERH_SEV_4.
  int severity;
};

// Every error a text can provoke, in both modes.
const Bad kBad[] = {
    // 1851: numbers
    {"OPTIONS { -dynamic 1 }", ObjectCopyParse, OC_ERR_NUMBER, ERH_SEV_4},
    {"OPTIONS { -protect weeks \"2\" }", ObjectCopyParse, OC_ERR_NUMBER, ERH_SEV_4},
    {"FILTER timeframe { -reltime 1 }", ObjectConsolidationParse, OC_ERR_NUMBER, ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { -copyid }", ObjectCopyParse, OC_ERR_NUMBER, ERH_SEV_4},
    // 1852: strings, and the brace after a FILTER kind
    {"OPTIONS { -eject_location shelf }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"OPTIONS { -locationpriority }", ObjectConsolidationParse, OC_ERR_STRING, ERH_SEV_4},
    {"OPTIONS { -protect until 2026/01/01 }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"READ_DEVICE_MAPPING { \"a\" }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"READ_DEVICE_MAPPING { a \"b\" }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"READ_DEVICE_MAPPING { \"a\" \"b\n\" }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"CONSOLIDATION_DEVICES { C1 }", ObjectConsolidationParse, OC_ERR_STRING, ERH_SEV_ERROR},
    {"CONSOLIDATION_DEVICES { \"C1\"", ObjectConsolidationParse, OC_ERR_STRING, ERH_SEV_ERROR},
    {"FILTER datalist \"a\" }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"OBJECT name \"s\" { }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"OBJECT \"o\" { }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { -sourcedevice }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { -consolidationdevice 5 }", ObjectConsolidationParse, OC_ERR_STRING,
     ERH_SEV_4},
    {"DEVICE D { }", ObjectCopyParse, OC_ERR_STRING, ERH_SEV_4},
    // 1853: dates
    {"OPTIONS { -protect until \"tomorrow\" }", ObjectCopyParse, OC_ERR_DATE, ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { -keepcatalog until \"\" }", ObjectCopyParse, OC_ERR_DATE, ERH_SEV_4},
    // 1854: keywords not allowed here
    {"OPTIONS { -fixedcopy }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"OPTIONS { -no_recycle }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"OPTIONS { -protect forever }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"OPTIONS { -log", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"OPTIONS { -eject_location \"x\" }", ObjectConsolidationParse, OC_ERR_KEYWORD, ERH_SEV_ERROR},
    {"FILTER protected_only { }", ObjectConsolidationParse, OC_ERR_KEYWORD, ERH_SEV_ERROR},
    {"FILTER number_of_copies { 1 }", ObjectConsolidationParse, OC_ERR_KEYWORD, ERH_SEV_ERROR},
    {"FILTER objects { }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_ERROR},
    {"FILTER everything { }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"FILTER timeframe { -sometime 1 2 }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"CONSOLIDATION_DEVICES { }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_ERROR},
    {"OBJECT \"o\" \"s\" { -keepcatalog none }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { -eject_location \"x\" }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { -consolidationdevice \"C\" }", ObjectCopyParse, OC_ERR_KEYWORD,
     ERH_SEV_ERROR},
    {"OBJECT \"o\" \"s\" { -fixedcopymap 1 }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_ERROR},
    {"OBJECT \"o\" \"s\" { -copyid 1", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { } OPTIONS { }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"DEVICE \"d\" { } FILTER datalist { }", ObjectConsolidationParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { } CONSOLIDATION_DEVICES { }", ObjectConsolidationParse, OC_ERR_KEYWORD,
     ERH_SEV_4},
    {"OBJECT \"o\" \"s\" { } }", ObjectConsolidationParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"\"text\"", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"DEVICE \"d\" { -protect days 1 }", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    {"DEVICE \"d\" { -crc", ObjectCopyParse, OC_ERR_KEYWORD, ERH_SEV_4},
    // 1855: unclosed FILTER blocks
    {"FILTER datalist { \"a\" b }", ObjectCopyParse, OC_ERR_FILTER_END, ERH_SEV_4},
    {"FILTER protected_only { -log }", ObjectCopyParse, OC_ERR_FILTER_END, ERH_SEV_4},
    {"FILTER number_of_copies { 1 2 }", ObjectCopyParse, OC_ERR_FILTER_END, ERH_SEV_4},
    {"FILTER timeframe { -abstime 1 2 -abstime 3 4 }", ObjectCopyParse, OC_ERR_FILTER_END,
     ERH_SEV_4},
    {"FILTER objects { \"o\"", ObjectConsolidationParse, OC_ERR_FILTER_END, ERH_SEV_4},
    // 1856: no brace after a DEVICE name
    {"DEVICE \"d\" -crc }", ObjectCopyParse, OC_ERR_DEVICE_OPEN, ERH_SEV_4},
    {"DEVICE \"d\"", ObjectConsolidationParse, OC_ERR_DEVICE_OPEN, ERH_SEV_4},
    // The DEVICE body parser's own codes
    {"DEVICE \"d\" { -concurrency 33 }", ObjectCopyParse, WL_ERR_CONCURRENCY, ERH_SEV_4},
    {"DEVICE \"d\" { -pool }", ObjectCopyParse, WL_ERR_POOL, ERH_SEV_4},
};

TEST_F(ObjectCopyParseTest, ErrorsAreMarked) {
  for (const Bad& b : kBad) {
    EXPECT_EQ(-1, Parse(b.text, b.parse)) << b.text;
    EXPECT_EQ(b.code, ErhErrno()) << b.text;
    EXPECT_EQ(b.severity, ErhState.severity) << b.text;
  }
}

// A failed entry or filter is released, not added; what was read before
// stays.
TEST_F(ObjectCopyParseTest, WhatWasReadBeforeAnErrorStays) {
  // The list of names ends at b, where a "}" is required, so the filter fails although "a" was
  // already read into it.
  EXPECT_EQ(-1, Parse("OPTIONS { -log } FILTER datalist { \"a\" b } OBJECT \"o\" \"s\" { }"));
  EXPECT_EQ(OC_LOG_ALL, spec_.options.log);
  EXPECT_EQ(0, spec_.filters.count);
  // Object "b" fails after it has taken a source device, and reading stops there, so "c" is never
  // reached and only "a" is left.
  EXPECT_EQ(-1, Parse("OBJECT \"a\" \"s\" { } OBJECT \"b\" \"s\" { -sourcedevice \"x\" -bad }"
                      "OBJECT \"c\" \"s\" { }"));
  ASSERT_EQ(1, spec_.entries.count);
  EXPECT_STREQ("a", Entry(0).object.name);
  // The pool and the media names are already stored in the device when the concurrency of 0 is
  // refused.
  EXPECT_EQ(-1, Parse("DEVICE \"d\" { -pool \"p\" -prealloc m1 m2 -concurrency 0 }"));
  EXPECT_EQ(0, spec_.entries.count);
}

TEST_F(ObjectCopyParseTest, NoSpecificationGiven) {
  // Calls the parsers directly, since Parse() supplies both a specification and a callback. That
  // is also why the error state is cleared by hand between the two calls.
  EXPECT_EQ(-1, ObjectCopyParse(nullptr, NextChar, nullptr, nullptr));
  EXPECT_EQ(OC_ERR_SPEC, ErhErrno());
  ErhState = ErhStateRec{};
  EXPECT_EQ(-1, ObjectConsolidationParse(&spec_, nullptr, nullptr, nullptr));
  EXPECT_EQ(OC_ERR_SPEC, ErhErrno());
  // A text without any block is valid and leaves an empty specification.
  EXPECT_EQ(0, Parse(""));
  EXPECT_EQ(0, Parse(" \n# nothing\n", ObjectConsolidationParse));
}

// A failed block is traced with where the reading stopped, in the words of
// its mode.
TEST_F(ObjectCopyParseTest, FailuresAreTraced) {
  // Tracing has to be on before the parsers run, and the three failures are then looked up in one
  // trace.
  Start("80");
  EXPECT_EQ(-1, Parse("OPTIONS {\n\t-bad\n}\n"));
  EXPECT_EQ(-1, Parse("OBJECT \"o\" \"s\"\n{\n\n -copyid x }", ObjectConsolidationParse));
  EXPECT_EQ(-1, Parse("CONSOLIDATION_DEVICES { x }", ObjectConsolidationParse));
  const std::string trace = Trace();
  EXPECT_TRUE(Contains(trace, "Error parsing OPTIONS (line=2 col=5)!!")) << trace;
  EXPECT_TRUE(Contains(trace, "error parsing OBJECT in line 4, column 10")) << trace;
  EXPECT_TRUE(Contains(trace, "error parsing CONSOLIDATION_DEVICES in line 1, column 25")) << trace;
  EXPECT_TRUE(Contains(trace, "OCC_getConsolidationDevices")) << trace;
}

}  // namespace
