// The stand-in's check of a copy or consolidation start message: the
// specification text after "-ecopylist" or "-econsolidationlist" is read
// with the product's copy-specification reader (library code that no
// program calls; a cell manager reads these texts) and written again with
// the product's writer, so every session start shows whether what the
// client wrote reads back. This is the one part of the stand-in that links
// product code.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cellmgr {

inline constexpr char kReadBack[] = "read back\n";

// The verdict on the start message of a session: "" when it carries no
// specification text; kReadBack when the text reads and is written again
// as it came; "written again differently:\n" and the text written again;
// or "error CODE\n" with the reader's marked error. The reader runs with
// the cell's global options (a DEVICE concurrency is checked against
// "MaxDaPerMa").
std::string CopySpecVerdict(std::string_view startMessage,
                            const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace cellmgr
