/*
 * Turns lines of NUMBER, MANIFEST and TEXT into entries, proves that a text consumes the same
 * arguments as its manifest, and packs the entries into a binary image. Data flows through
 * ParseSetFile, then CheckEntries, then BuildCatalog, with the entry vector as the link between
 * them. The parser judges the shape of a line, while order, sign, length and argument rules wait
 * for CheckEntries, which sees neighbouring entries. FormatArgs is the common ground: it reduces a
 * text and its manifest to lists of kinds that can be compared. BuildCatalog checks nothing
 * itself, so it relies on entries that have passed CheckEntries.
 */
#include "catcomp.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <set>

namespace catcomp {
namespace {

// Sets whose lists of words are searched until an empty text.
constexpr int LiteralSets[] = {11, 149};

bool IsLiteralSet(int set) {
  return std::find(std::begin(LiteralSets), std::end(LiteralSets), set) != std::end(LiteralSets);
}

// Succeeds only when the whole of s is one decimal number that fits an int: "012" gives 12, while
// "1a", "" and an overflowing value fail. A leading minus is accepted, so callers must test the
// sign themselves.
bool ParseNumber(std::string_view s, int& value) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && p == s.data() + s.size();
}

// Reads the digits at format[i] into n; false when there are none.
bool Digits(std::string_view f, size_t& i, int& n) {
  size_t start = i;
  n = 0;
  while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) {
    // The cap keeps n * 10 within int for digit runs of any length; larger numbers all read as
    // 1000000.
    n = std::min(n * 10 + (f[i] - '0'), 1000000);
    ++i;
  }
  return i > start;
}

// Maps a conversion to the type that a variadic call really passes. That is why "h" and "hh" fall
// through to "int" and why %f is "double": small integers and floats are promoted. An empty result
// means the conversion is unsupported, as for %n.
std::string Kind(std::string_view length, char conv) {
  switch (conv) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      if (length == "l") return "long";
      if (length == "ll" || length == "q") return "llong";
      if (length == "z" || length == "Z") return "size";
      if (length == "j") return "intmax";
      if (length == "t") return "ptrdiff";
      return "int";
    case 'c':
      return length == "l" ? "wint" : "int";
    case 'C':
      return "wint";
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return length == "L" ? "ldouble" : "double";
    case 's':
      return length == "l" ? "wstr" : "str";
    case 'S':
      return "wstr";
    case 'p':
      return "ptr";
    default:
      return "";
  }
}

}  // namespace

int SetFromFileName(std::string_view path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name is kept
  // whole.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  constexpr std::string_view prefix = "set", suffix = ".txt";
  // The size test demands at least one character between prefix and suffix and keeps the
  // subtraction below from wrapping: "set.txt" has 7 characters, exactly 3 + 4, and is refused.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return -1;
  int set;
  std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return ParseNumber(digits, set) && set > 0 ? set : -1;
}

// Appends to out without clearing it, so several files can be gathered in one vector. On failure
// the entries of earlier lines stay in out.
bool ParseSetFile(int set, std::string_view content, const std::string& name,
                  std::vector<Entry>& out, std::string& err) {
  int lineNo = 0;
  while (!content.empty()) {
    size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    // Counted before blank and comment lines are skipped, so that positions in messages match the
    // file.
    ++lineNo;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string where = name + ":" + std::to_string(lineNo);
    if (line.empty() || line.front() == '#') continue;

    size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) {
      err = where + ": expected NUMBER<TAB>MANIFEST<TAB>TEXT";
      return false;
    }
    std::string_view rest = line.substr(tab1 + 1);
    size_t tab2 = rest.find('\t');
    Entry e;
    e.set = set;
    e.where = where;
    if (!ParseNumber(line.substr(0, tab1), e.number)) {
      err = where + ": bad message number";
      return false;
    }
    // With no second tab, tab2 is npos and the manifest runs to the end of the line, leaving the
    // text empty: "22<TAB>-" is a valid entry. Tabs after the second belong to the text.
    std::string_view manifest = rest.substr(0, tab2);
    if (manifest.find_first_not_of(' ') == std::string_view::npos) {
      err = where + ": missing manifest: the callers' arguments, or - for none";
      return false;
    }
    // "-" states explicitly that callers pass nothing; a blank manifest was refused above so that
    // a forgotten one cannot pass for it.
    e.manifest = manifest == "-" ? "" : std::string(manifest);
    if (tab2 != std::string_view::npos) e.text = std::string(rest.substr(tab2 + 1));
    if (e.text.find('\0') != std::string::npos) {
      err = where + ": NUL byte in text";
      return false;
    }
    out.push_back(std::move(e));
  }
  return true;
}

std::string Unescape(std::string_view text) {
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A known escape yields its control character and an unknown one just loses its backslash, so
    // "\q" becomes "q". A backslash at the very end has nothing to escape and is kept.
    if (c == '\\' && i + 1 < text.size()) {
      c = text[++i];
      c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    r += c;
  }
  return r;
}

bool FormatArgs(std::string_view f, std::vector<std::string>& kinds, std::string& err) {
  std::vector<std::string> positional;  // kinds by position - 1
  bool sequential = false;
  kinds.clear();
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    size_t start = i++;
    if (i < f.size() && f[i] == '%') continue;
    int pos = 0, n;
    // Digits after '%' may be a position or a width, which only a following '$' decides. For "%5d"
    // the scan returns to save and reads 5 again as the width; "%0$s" also returns, and then fails
    // at '$' as a conversion.
    size_t save = i;
    if (Digits(f, i, n) && i < f.size() && f[i] == '$' && n > 0) {
      pos = n;
      ++i;
    } else {
      i = save;
    }
    while (i < f.size() && std::strchr("-+ #0'", f[i])) ++i;
    int stars = 0;  // '*' width and precision take int arguments first
    if (i < f.size() && f[i] == '*') {
      ++stars;
      ++i;
    } else {
      Digits(f, i, n);
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        ++stars;
        ++i;
      } else {
        Digits(f, i, n);
      }
    }
    size_t lenStart = i;
    while (i < f.size() && std::strchr("hlLqjzZt", f[i])) ++i;
    std::string_view length = f.substr(lenStart, i - lenStart);
    std::string kind = i < f.size() ? Kind(length, f[i]) : "";
    // The bound matters when the format ends inside a directive: for "%5" i equals f.size(), and
    // the message quotes just "%5".
    std::string directive(f.substr(start, std::min(i + 1, f.size()) - start));
    if (kind.empty()) {
      err = "bad or unsupported directive \"" + directive + "\"";
      return false;
    }
    if (pos > 0) {
      if (stars > 0) {
        err = "'*' in positional directive \"" + directive + "\"";
        return false;
      }
      if (positional.size() < static_cast<size_t>(pos)) positional.resize(pos);
      // An empty slot means that the position has not been seen yet. Reuse with the same kind is
      // fine, but "%1$s %1$d" would read one argument as two types.
      std::string& slot = positional[pos - 1];
      if (!slot.empty() && slot != kind) {
        err = "argument " + std::to_string(pos) + " used as " + slot + " and " + kind;
        return false;
      }
      slot = kind;
    } else {
      sequential = true;
      // Stars come before the value, as printf takes them: "%*.*s" gives int, int, str.
      kinds.insert(kinds.end(), stars, "int");
      kinds.push_back(kind);
    }
  }
  if (sequential && !positional.empty()) {
    err = "positional and sequential directives mixed";
    return false;
  }
  // A gap leaves the type of an argument unknown, so printf could not step over it: "%2$s" alone
  // fails for argument 1.
  for (size_t p = 0; p < positional.size(); ++p) {
    if (positional[p].empty()) {
      err = "argument " + std::to_string(p + 1) + " is never used";
      return false;
    }
  }
  if (!positional.empty()) kinds = positional;
  return true;
}

bool CheckEntries(const std::vector<Entry>& entries, std::string& err) {
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    const Entry* prev = k > 0 ? &entries[k - 1] : nullptr;
    const Entry* next = k + 1 < entries.size() ? &entries[k + 1] : nullptr;
    if (e.set <= 0 || e.number <= 0) {
      err = e.where + ": set and message numbers must be positive";
      return false;
    }
    // Strictly ascending (set, number) pairs rule out duplicates too, since an equal pair would
    // have to be a neighbour.
    if (prev && (prev->set > e.set || (prev->set == e.set && prev->number >= e.number))) {
      err =
          e.where + ": message " + std::to_string(e.number) +
          (prev->set == e.set && prev->number == e.number ? " appears twice" : " is out of order");
      return false;
    }
    if (e.text.size() > MaxStoredText) {
      err = e.where + ": text longer than " + std::to_string(MaxStoredText) + " bytes";
      return false;
    }
    // An odd run of trailing backslashes leaves the last one with nothing to escape. If the text
    // is all backslashes, keep is npos and the full size is counted.
    size_t keep = e.text.find_last_not_of('\\');
    size_t backslashes = e.text.size() - (keep == std::string::npos ? 0 : keep + 1);
    if (backslashes % 2 == 1) {
      err = e.where + ": text ends in a lone backslash";
      return false;
    }
    std::vector<std::string> textArgs, manifestArgs;
    std::string why;
    // Escapes are resolved first because they can form directives: "50\% off" becomes "50% off",
    // where "% o" takes an int.
    if (!FormatArgs(Unescape(e.text), textArgs, why)) {
      err = e.where + ": text: " + why;
      return false;
    }
    // The character list leaves out '$' and '*', so a manifest names its arguments one by one in
    // calling order; a text with "%*d" needs the manifest "%d %d".
    if (e.manifest.find_first_not_of(' ') != std::string::npos &&
        (!FormatArgs(e.manifest, manifestArgs, why) ||
         e.manifest.find_first_not_of(" %0123456789.-+#hlLqjzZtdiouxXcCeEfFgGaAsSp") !=
             std::string::npos)) {
      err = e.where + ": bad manifest \"" + e.manifest + "\"" + (why.empty() ? "" : ": " + why);
      return false;
    }
    if (textArgs != manifestArgs) {
      auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (const std::string& k : v) s += (s.empty() ? "" : " ") + k;
        return s.empty() ? std::string("none") : s;
      };
      err = e.where + ": text takes (" + join(textArgs) + ") but callers pass (" +
            join(manifestArgs) + ")";
      return false;
    }
    // A run is a stretch of consecutive numbers within one set. In set 11, with 2000, 2001 and
    // 3680, both 2001 and 3680 end a run and must be empty.
    bool endsRun = !next || next->set != e.set || next->number != e.number + 1;
    if (IsLiteralSet(e.set) && endsRun && !e.text.empty()) {
      err = e.where + ": literal list of set " + std::to_string(e.set) +
            " must end with an empty text";
      return false;
    }
  }
  return true;
}

std::string BuildCatalog(const std::vector<Entry>& entries) {
  // Copies the word in the byte order of the building machine.
  auto put = [](std::string& out, uint32_t v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof b);
    out.append(b, sizeof b);
  };
  std::string header, index, texts;
  std::set<int> sets;
  for (const Entry& e : entries) {
    sets.insert(e.set);
    put(index, static_cast<uint32_t>(e.set));
    put(index, static_cast<uint32_t>(e.number));
    // Offsets count from the start of the text area, not of the file. After "Normal" and its
    // newline, the next entry gets offset 7.
    put(index, static_cast<uint32_t>(texts.size()));
    // Escapes stay unresolved here, so a newline byte in the text area can only be a terminator;
    // ParseSetFile has already split its input at real ones.
    texts += e.text;
    texts += '\n';
  }
  put(header, Magic);
  put(header, static_cast<uint32_t>(entries.size()));
  put(header, static_cast<uint32_t>(sets.size()));
  return header + index + texts;
}

}  // namespace catcomp
