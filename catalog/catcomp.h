// Catalogue compiler: turns the plain set files of this folder into the binary
// message catalogue that the runtime reads (see README.md for both formats).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace catcomp {

inline constexpr uint32_t Magic = 0xEAEBFCFDu;  // bytes FD FC EB EA
inline constexpr size_t MaxStoredText = 4094;   // + newline fits the reader's 4,095 bytes

struct Entry {
  int set = 0;
  int number = 0;
  std::string manifest;  // argument list of the callers, "" for none
  std::string text;      // as written, escapes unresolved
  std::string where;     // "file:line" for messages
};

// The set number of a file named "setNNN.txt", or -1.
int SetFromFileName(std::string_view path);

// Parses the content of one set file into entries; false and a message on a
// malformed line.
bool ParseSetFile(int set, std::string_view content, const std::string& name,
                  std::vector<Entry>& out, std::string& err);

// Resolves the backslash escapes the way the catalogue reader does.
std::string Unescape(std::string_view text);

// Argument kinds that a printf format consumes, in argument order ("int",
// "long", "str", "double", ...); false and a message for a directive that is
// malformed, unsupported, or mixes positional and sequential arguments.
bool FormatArgs(std::string_view format, std::vector<std::string>& kinds, std::string& err);

// Checks the whole catalogue: positive numbers, ascending without duplicates,
// every text's directives against its manifest, literal lists closed by an
// empty text, texts that fit the reader.
bool CheckEntries(const std::vector<Entry>& entries, std::string& err);

// The binary catalogue of checked entries.
std::string BuildCatalog(const std::vector<Entry>& entries);

}  // namespace catcomp
