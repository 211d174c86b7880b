/*
 * Compares the scanner's tokens with expected ones, on short texts and at the lengths where its
 * buffers fill. Start loads a text and sets the lookahead, Next reads one token, and All reads up
 * to the end token. NextChar feeds the characters and notes which context pair each one was asked
 * with. The input and these notes are globals that Start resets, so it has to run before a new
 * text is read.
 */
#include "parscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wltokens.h"

namespace {

// The input text; the characters read with the caller's context pair and
// with any other pair.
std::string input;
size_t pos;
int callerA, callerB;
std::string outside, inside;

int NextChar(void* a, void* b) {
  // The end of the input is noted as well, as a NUL in one of the two records.
  const int c = pos < input.size() ? static_cast<unsigned char>(input[pos++]) : 0;
  (a == &callerA && b == &callerB ? outside : inside) += static_cast<char>(c);
  return c;
}

struct Token {
  int token;
  std::string text;
  int option;
  int variant;
  // Compares all four members, so a wrong option or variant fails a test just as a wrong text
  // does.
  bool operator==(const Token&) const = default;
};

// Used by GoogleTest in failure messages; the text is cut at 40 characters because some tests have
// tokens of more than 131072.
std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << "{" << t.token << " \"" << t.text.substr(0, 40) << "\" " << t.option << " "
            << t.variant << "}";
}

class PsScanTest : public ::testing::Test {
 protected:
  void SetUp() override { PsColonInWord = 0; }
  // Keeps a test that switches the colon on from changing the tests after it.
  void TearDown() override { PsColonInWord = 0; }

  void Start(const std::string& text) {
    input = text;
    pos = 0;
    outside.clear();
    inside.clear();
    // The blank is skipped like any other, so the first character is read only by the first Next.
    look_ = ' ';
  }
  Token Next() {
    // Starting at -1 shows an output that the scanner left unset, which 0 would hide.
    int option = -1, variant = -1;
    const int token =
        PsGetToken(NextChar, &look_, &callerA, &callerB, WlDatalistTable, &option, &variant);
    // The text is copied into a string here, because the next call reuses the scanner's buffer.
    return {token, PsTokenText, option, variant};
  }
  // Every token up to the first end token (bounded).
  std::vector<Token> All(const std::string& text) {
    Start(text);
    std::vector<Token> out;
    for (int i = 0; i < 100; ++i) {
      out.push_back(Next());
      if (out.back().token == PS_TOK_END) break;
    }
    return out;
  }

  int look_ = ' ';
};

const Token kEnd{PS_TOK_END, "", 0, 0};

Token W(const char* text) { return {PS_TOK_WORD, text, 0, 0}; }
Token N(const char* text) { return {PS_TOK_NUMBER, text, 0, 0}; }
Token S(const char* text) { return {PS_TOK_STRING, text, 0, 0}; }
// Punctuation reports option 1, unlike words, numbers and strings.
Token P(int token, const char* text) { return {token, text, 1, 0}; }

TEST_F(PsScanTest, TokensOfShortTexts) {
  struct Case {
    const char* text;
    std::vector<Token> tokens;
  };
  // "-No_Append" matches its keyword in any case but keeps the case of the input. A quoted
  // "DEFAULTS" is not looked up and stays a string, and 'x'y gives two tokens because a closing
  // quote needs no blank after it.
  const Case cases[] = {
      {"", {kEnd}},
      {" \t\n ", {kEnd}},
      {"-No_Append", {{WL_TOK_APPEND, "-No_Append", 1, 1}, kEnd}},
      {"007 -5 5a", {N("007"), W("-5"), W("5a"), kEnd}},
      {"a+b", {W("a+b"), kEnd}},
      {"+b", {P(PS_TOK_PLUS, "+"), W("b"), kEnd}},
      {"{x;}",
       {P(PS_TOK_LBRACE, "{"), W("x"), P(PS_TOK_SEMICOLON, ";"), P(PS_TOK_RBRACE, "}"), kEnd}},
      {"host:/var/x", {W("host"), P(PS_TOK_COLON, ":"), W("/var/x"), kEnd}},
      {"'say \"hi\"' \"it's\"", {S("say \"hi\""), S("it's"), kEnd}},
      {"\"a # b\" 'x'y", {S("a # b"), S("x"), W("y"), kEnd}},
      {"\"DEFAULTS\" DEFAULTS", {S("DEFAULTS"), {WL_TOK_DEFAULTS, "DEFAULTS", 0, 0}, kEnd}},
      {"\"open to the end", {S("open to the end"), kEnd}},
      {"\"\"", {S(""), kEnd}},
      {"# comment\nDEFAULTS", {{WL_TOK_DEFAULTS, "DEFAULTS", 0, 0}, kEnd}},
      {"a # rest { of line\n#\n b#c", {W("a"), W("b#c"), kEnd}},
      {"x=(1,2) none", {W("x=(1,2)"), {WL_TOK_NONE, "none", 0, 0}, kEnd}},
      {"#only a comment", {kEnd}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tokens, All(c.text)) << "text: " << c.text;
}

TEST_F(PsScanTest, EndRepeatsAndZeroLookaheadIsTheEnd) {
  Start("a");
  EXPECT_EQ(W("a"), Next());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PS_TOK_END, Next().token);
  Start("a");
  look_ = 0;
  EXPECT_EQ(PS_TOK_END, Next().token);
  // With a lookahead of 0 the scanner returns without asking for a character.
  EXPECT_EQ(0U, pos);
}

TEST_F(PsScanTest, NewlineInsideAStringBreaksIt) {
  Start("\"one\ntwo\" x");
  EXPECT_EQ((Token{PS_TOK_BROKEN, "one\n", 0, 0}), Next());
  // The rest of the line is scanned afresh, and its quote is part of the word because it does not
  // come first.
  EXPECT_EQ(W("two\""), Next());
  EXPECT_EQ(W("x"), Next());
}

TEST_F(PsScanTest, ColonInWordSwitch) {
  PsColonInWord = 1;
  EXPECT_EQ((std::vector<Token>{W("C:/data"), kEnd}), All("C:/data"));
  EXPECT_EQ((std::vector<Token>{W("a:b"), W(":c"), kEnd}), All("a:b :c"));
}

// Characters of words and of a string's body and closing quote are read
// with the scanner's own pair; the rest with the caller's.
TEST_F(PsScanTest, ContextPairOfEachRead) {
  EXPECT_EQ((std::vector<Token>{W("ab"), S("cd"), P(PS_TOK_LBRACE, "{"), kEnd}),
            All("ab \"cd\" {"));
  // The caller's pair reads the first character of each token, the c after the opening quote and,
  // after the brace, the end of the input. The blank after a word or closing quote is read from
  // inside, hence the blanks in the other record.
  EXPECT_EQ(std::string("a\"c{") + '\0', outside);
  EXPECT_EQ("b d\" ", inside);
}

TEST_F(PsScanTest, LongWordsAreSplit) {
  // One character more than a word can hold: 131071 go into the first token and a single w is left
  // for the second.
  const std::string word(PsTextSize, 'w');
  Start(word + " v");
  Token first = Next();
  EXPECT_EQ(PS_TOK_WORD, first.token);
  EXPECT_EQ(static_cast<size_t>(PsTextSize - 1), first.text.size());
  EXPECT_EQ(W("w"), Next());
  EXPECT_EQ(W("v"), Next());

  Start(std::string(PsTextSize - 1, '7'));
  Token digits = Next();
  EXPECT_EQ(PS_TOK_NUMBER, digits.token);
  EXPECT_EQ(static_cast<size_t>(PsTextSize - 1), digits.text.size());
  EXPECT_EQ(PS_TOK_END, Next().token);
}

TEST_F(PsScanTest, LongStringsMoveToTheHeapWhole) {
  // 131071 characters just fill the static buffer and 131072 move to the heap. The last length,
  // 393221, outgrows both 262144 and 393216 bytes.
  for (size_t length : {size_t{PsTextSize} - 1, size_t{PsTextSize}, size_t{PsTextSize} + 1,
                        size_t{3} * PsTextSize + 5}) {
    std::string body;
    // The changing letters reveal a piece that was lost or misplaced when the text moved.
    for (size_t i = 0; i < length; ++i) body += static_cast<char>('a' + i % 26);
    Start("'" + body + "' next");
    Token t = Next();
    EXPECT_EQ(PS_TOK_STRING, t.token) << length;
    EXPECT_EQ(body, t.text) << length;
    EXPECT_EQ(W("next"), Next()) << length;
  }
}

// Also where the text buffer is full or grows.
TEST_F(PsScanTest, NewlineBreaksAStringAtEveryLength) {
  // The newline is stored too: after 131070 characters it takes the last place before the NUL,
  // after 131071 it causes the move to the heap, and after 262143 the next growth.
  for (size_t before :
       {size_t{PsTextSize} - 2, size_t{PsTextSize} - 1, size_t{PsTextSize},
        size_t{2} * PsTextSize - 1, size_t{2} * PsTextSize, size_t{3} * PsTextSize - 1}) {
    const std::string body(before, 's');
    Start("\"" + body + "\nrest\"");
    Token t = Next();
    EXPECT_EQ(PS_TOK_BROKEN, t.token) << before;
    EXPECT_EQ(body + "\n", t.text) << before;
    EXPECT_EQ(W("rest\""), Next()) << before;
  }
}

TEST_F(PsScanTest, OtherBytesAreWordCharacters) {
  EXPECT_EQ((std::vector<Token>{W("\xc3\xa9t\xe9"), kEnd}), All("\xc3\xa9t\xe9"));
  // As a signed char this byte would be -1; it has to come through as 255 and not as a special
  // value.
  EXPECT_EQ((std::vector<Token>{S("\xff"), kEnd}), All("'\xff'"));
}

}  // namespace
