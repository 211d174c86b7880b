/*
 * Holds the two keyword tables against a text listing of their rows, then runs the spellings
 * through the scanner and the reverse lookup. ExpectedRows turns the listing into the rows of one
 * table, in order, and both the row comparison and the scan test start from it. The scan helpers
 * share a global text and position, which Scan resets for every word, so they serve one scan at a
 * time.
 */
#include "wltokens.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Both tables row by row, grouped by token: "token flag spelling ...". A
// spelling ending in "~" is variant 1; "@D" or "@B" keeps it to that table.
constexpr char kExpected[] = R"(
0 0 DATALIST@D WORKLIST@D BARLIST@B
1 0 DEFAULTS
6 1 -crc -no_crc~
7 1 -protect
8 0 until
9 0 days
10 0 weeks
11 0 permanent
12 0 none
13 1 -report -no_report~@D
15 0 warning
16 0 minor
17 0 major
18 0 critical
20 1 -compress -no_compress~
21 1 -encode -no_encode~ -encrypt@D -no_encrypt~@D
22 1 -append -no_append~
24 1 -trees -tree@D
25 1 -only_usr@D
26 1 -only_grp@D
27 1 -touch@D -no_touch~@D
28 1 -enh_incr@D -no_enh_incr~@D
29 1 -hlink@D -no_hlink~@D
30 1 -skip@D
31 1 -skip_usr@D
32 1 -skip_grp@D
33 1 -only@D
35 1 -lock@D -no_lock~@D
37 1 -pre_exec PREEXEC~
38 1 BACKUP_COMMAND~
39 1 -post_exec POSTEXEC~
40 1 -on_host~
42 1 -keepcatalog
48 1 -preview@D -no_preview~@D
49 1 -section@D -sections@D -sec@D
50 1 -exclude@D
51 0 -no_log
52 0 -log
53 0 -log_dirs
54 0 -log_file
59 1 -concurrency
60 1 -prealloc
61 1 -pool
62 1 -private~ -public
64 1 -full_as_raw@D -no_full_as_raw~@D
65 0 <
66 1 -read
67 1 -buf -buffers
68 1 -profile -no_profile~
70 0 OWNER
73 1 -size@D
74 0 DYNAMIC
75 0 EMC
76 0 SRDF
77 0 SMMF
78 0 SDDF@D
79 0 KZR
80 0 RMX
81 0 LMX
84 0 BACKUP_TYPE
85 0 MIRROR MIRROR
86 0 MIRRORS
87 0 -instant_restore
88 0 -keep_version
89 0 -use_existing_snapshot
90 0 -leave_version
91 0 APPLICATION_SYSTEM
92 0 BACKUP_SYSTEM
93 0 QUIESCE_COMMAND
94 0 RESTART_COMMAND
95 0 -establish
96 0 -disable_bs
97 0 -leave_enabled_bs
98 0 -split
99 0 -disable_as
100 0 -dismount_as
101 0 -enable_rw_bs
102 0 -discovery
103 0 USER@D -user@B
104 0 VARIABLES@D
104 1 -variable~@D
104 0 -variable@B
105 0 -meta
107 0 RECONNECT
109 0 SPLIT_PRE_EXEC
110 0 SPLIT_POST_EXEC
111 0 CLUS_RESTART
112 0 ALL
113 0 FAILED
114 0 FORCE_LOCAL
115 0 DESCRIPTION
116 1 -retry_open@D
117 1 -expand_sparse@D -no_expand_sparse~@D
118 1 -nwuncompress@D -no_nwuncompress~@D
119 1 -dbcheck@D -no_dbcheck~@D
120 1 -nthlink@D -no_nthlink~@D
121 1 -archattr@D -no_archattr~@D
122 1 -storedrim@D -no_storedrim~@D
123 1 -vss@D
124 1 fallback@D
125 1 no_fallback@D
126 1 -share_info@D -no_share_info~@D
127 0 <=
128 0 >=
129 0 ==
130 0 !=
131 0 ABORT_ON_ID
132 0 ABORT_TIME
133 0 -use_lun_security
134 0 -instant_recovery
135 0 -snapshot_type
136 0 -snapshot_policy
137 0 -rotation
138 0 -ir_enabled
139 0 -wait_clonecopy
140 0 -RMX_conf
141 0 -force_when_logstate_logging
142 0 -force_when_logstate_merging
143 0 -force_when_logstate_copying
144 0 -force_when_DRstate_error
145 0 -force_when_DRstate_unknown
146 0 -force_when_DR_suspended
147 0 -rmx_failover_option
148 0 -mp_preferred_host
149 0 -mp_bhost
150 0 -mirrorno
151 0 -mirrordev
152 0 -replica_conf
153 0 -failover_option
154 0 -set_rawdisk_acl
164 1 -segment -seg
172 1 -rescan -no_rescan~
198 1 -xcopy
244 1 -wait@B -no_wait~@B -exclusive@B -multiplex~@B
246 1 -exec@B -execute@B -start@B
247 1 -args@B -arguments@B -param@B -parameters@B
248 1 -no_mreq@B -abort@B -mreq~@B -no_abort~@B
249 1 -stdin@B
250 1 -stdout@B
251 1 -stderr@B
252 1 -qrcs~@B
253 1 -restype -rtype -resource_type
254 1 -sync
255 1 -input@B
256 0 -baropt
257 0 -start_on_app@B
258 0 -backupId
298 1 -retry@D
299 1 -on_busy@D
314 1 GROUP
321 0 NOTIFICATION@D
)";

// One table row as the listing describes it, with the marks already removed from the spelling.
struct Expected {
  std::string spelling;
  int token;
  int option;
  int variant;
};

// The rows of kExpected that the table without `other` carries.
std::vector<Expected> ExpectedRows(char other) {
  std::vector<Expected> rows;
  std::istringstream lines(kExpected);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int token = 0, option = 0;
    // The raw string starts with a line break, so its first line is empty; reading the two numbers
    // fails there and the line is skipped.
    if (!(words >> token >> option)) continue;
    for (std::string s; words >> s;) {
      // The table mark is written last, so it comes off before the variant mark is looked for:
      // "-no_encrypt~@D" becomes "-no_encrypt~", then "-no_encrypt" with variant 1. The size test
      // keeps the index in range and leaves at least one character of spelling.
      if (s.size() > 2 && s[s.size() - 2] == '@') {
        // Drops this spelling only, not the whole line. With 'D' as the other mark, the line of
        // token 21 yields -encode and -no_encode; with 'B' it yields all four spellings.
        if (s.back() == other) continue;
        s.resize(s.size() - 2);
      }
      int variant = 0;
      if (s.size() > 1 && s.back() == '~') {
        variant = 1;
        s.pop_back();
      }
      // Rows are added in reading order, so the position in the result is the row number in the
      // table.
      rows.push_back({s, token, option, variant});
    }
  }
  return rows;
}

// Pairs a table with its row count and with the mark to leave out, which is the opposite table's
// letter: DATALIST drops the "@B" spellings and BARLIST the "@D" ones.
struct TableCase {
  const char* name;
  const PsToken* table;
  char other;  // the mark of rows that only the other table has
  int rows;
};
const TableCase kTables[] = {
    {"DATALIST", WlDatalistTable, 'B', WlDatalistRows},
    {"BARLIST", WlBarlistTable, 'D', WlBarlistRows},
};

TEST(WlTokens, EveryRowInTableOrder) {
  for (const TableCase& t : kTables) {
    std::vector<Expected> rows = ExpectedRows(t.other);
    // The counts must agree before the loop, which indexes the expected rows by table row.
    ASSERT_EQ(static_cast<size_t>(t.rows), rows.size()) << t.name;
    for (int i = 0; i < t.rows; ++i) {
      const PsToken& row = t.table[i];
      const Expected& e = rows[static_cast<size_t>(i)];
      // Must stop the test on null, since comparing a std::string with a null pointer is
      // undefined.
      ASSERT_NE(nullptr, row.spelling) << t.name << " row " << i;
      EXPECT_EQ(e.spelling, row.spelling) << t.name << " row " << i;
      EXPECT_EQ(e.token, row.token) << t.name << " " << e.spelling;
      EXPECT_EQ(e.option, row.option) << t.name << " " << e.spelling;
      EXPECT_EQ(e.variant, row.variant) << t.name << " " << e.spelling;
    }
    // The row count leaves out the closing row, whose null spelling ends a walk through the table.
    EXPECT_EQ(nullptr, t.table[t.rows].spelling) << t.name;
  }
}

// Reads one word from a text through the scanner.
std::string text;
// Index of the next character of text to hand out; it stays at the size once the end is reached.
size_t pos;
// Gives 0 at the end and on every later call. The cast keeps bytes above 127 from arriving as
// negative numbers. Both arguments are ignored, as the state is in the globals.
int NextChar(void*, void*) {
  return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : 0;
}

int Scan(const std::string& word, const PsToken* table, int* option, int* variant) {
  text = word;
  pos = 0;
  // The lookahead starts as a blank, so the scanner passes over it and gets the word's first
  // character from NextChar.
  int look = ' ';
  return PsGetToken(NextChar, &look, nullptr, nullptr, table, option, variant);
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every spelling scans as its row in any case; a word of the other table
// only is a plain word.
TEST(WlTokens, EverySpellingScansAsItsRow) {
  for (const TableCase& t : kTables) {
    // A spelling listed twice, such as MIRROR, scans to the same token, option and variant from
    // either row, so the check holds for both.
    for (const Expected& e : ExpectedRows(t.other)) {
      for (const std::string& w : {e.spelling, Upper(e.spelling)}) {
        // No row has -1 in either field, so an output the scanner leaves unset fails the
        // comparison.
        int option = -1, variant = -1;
        EXPECT_EQ(e.token, Scan(w, t.table, &option, &variant)) << t.name << " " << w;
        EXPECT_EQ(e.option, option) << t.name << " " << w;
        EXPECT_EQ(e.variant, variant) << t.name << " " << w;
      }
    }
  }
  int option, variant;
  // These three are marked for the opposite table: BARLIST and -exec are "@B" spellings,
  // -no_encrypt is "@D".
  EXPECT_EQ(PS_TOK_WORD, Scan("BARLIST", WlDatalistTable, &option, &variant));
  EXPECT_EQ(PS_TOK_WORD, Scan("-no_encrypt", WlBarlistTable, &option, &variant));
  EXPECT_EQ(PS_TOK_WORD, Scan("-exec", WlDatalistTable, &option, &variant));
}

TEST(WlTokens, WritersUseTheFirstSpelling) {
  struct Case {
    int token;
    int variant;
    const char* datalist;
    const char* barlist;
  };
  // A null means the table has no row with that token and variant. Token 82 is in neither table,
  // and variant 2 of WL_TOK_CRC does not exist. WL_TOK_VARIABLES with variant 0 gives a different
  // word in each table, and -private is variant 1 although it is listed before -public.
  const Case cases[] = {
      {WL_TOK_ENCODE, 0, "-encode", "-encode"},    {WL_TOK_ENCODE, 1, "-no_encode", "-no_encode"},
      {WL_TOK_TREES, 0, "-trees", "-trees"},       {WL_TOK_SECTION, 0, "-section", nullptr},
      {WL_TOK_BUFFERS, 0, "-buf", "-buf"},         {WL_TOK_SEGMENT, 0, "-segment", "-segment"},
      {WL_TOK_RESTYPE, 0, "-restype", "-restype"}, {WL_TOK_WAIT, 0, nullptr, "-wait"},
      {WL_TOK_WAIT, 1, nullptr, "-no_wait"},       {WL_TOK_EXEC, 0, nullptr, "-exec"},
      {WL_TOK_ARGS, 0, nullptr, "-args"},          {WL_TOK_NO_MREQ, 0, nullptr, "-no_mreq"},
      {WL_TOK_NO_MREQ, 1, nullptr, "-mreq"},       {WL_TOK_PUBLIC, 1, "-private", "-private"},
      {WL_TOK_VARIABLES, 1, "-variable", nullptr}, {WL_TOK_VARIABLES, 0, "VARIABLES", "-variable"},
      {WL_TOK_DEVICE_SWITCH, 0, nullptr, nullptr}, {82, 0, nullptr, nullptr},
      {WL_TOK_CRC, 2, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const char* d = PsFindTokenStr(c.token, WlDatalistTable, c.variant);
    const char* b = PsFindTokenStr(c.token, WlBarlistTable, c.variant);
    // EXPECT_STREQ takes null pointers and treats null as equal to null only, so the missing rows
    // need no separate branch.
    EXPECT_STREQ(c.datalist, d) << c.token << "/" << c.variant;
    EXPECT_STREQ(c.barlist, b) << c.token << "/" << c.variant;
  }
}

// Compares addresses, not contents. It relies on no earlier test in the process having switched
// the current table; the tests above pass theirs explicitly.
TEST(WlTokens, CurrentTableStartsAsDatalist) { EXPECT_EQ(WlDatalistTable, WlCurrentTable); }

}  // namespace
