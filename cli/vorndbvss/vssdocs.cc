// The writer documents of a metadata record: unpacking packed_metadata
// ("COUNT " then "LENGTH " BYTES and a separator per document) and writing
// each document to its file in the output directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "dbg.h"
#include "str.h"
#include "vorndbvss.h"
#include "zx3file.h"

static const char SrcId[] = "$Header: /src/cli/vorndbvss/vssdocs.cc /main/1 2026/12/12 vorn $";

namespace {

constexpr int kNumberDigits = 10;
constexpr char kComponentsDocument[] = "Backup Components Document.xml";
constexpr char kFriendlyName[] = "friendlyName=\"";
constexpr char kXml[] = ".xml";
constexpr mode_t kDocumentMode = 0644;  // less the umask
constexpr mode_t kTempMode = 0600;      // until the document is whole
constexpr int kTraceOpen = 50;
constexpr int kTraceWritten = 20;

// A decimal word of at most ten digits at the cursor and the byte after
// it; false when there is none or nothing follows.
bool ReadNumber(std::string_view* rest, size_t* value) {
  size_t n = 0;
  size_t digits = 0;
  while (digits < rest->size() && (*rest)[digits] >= '0' && (*rest)[digits] <= '9') {
    if (++digits > kNumberDigits) return false;
    n = n * 10 + ((*rest)[digits - 1] - '0');
  }
  if (digits == 0 || digits >= rest->size()) return false;
  rest->remove_prefix(digits + 1);
  *value = n;
  return true;
}

// The file name of a writer's document: its friendlyName attribute. Empty
// when it has none, or when it could leave the output directory.
std::string FriendlyName(const std::string& doc) {
  const size_t at = doc.find(kFriendlyName);
  if (at == std::string::npos) return "";
  const size_t start = at + sizeof kFriendlyName - 1;
  const size_t end = doc.find('"', start);
  if (end == std::string::npos) return "";
  return doc.substr(start, end - start);
}

bool SafeFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace

int UnpackMetadata(const VssMetadataInfo* record, std::vector<std::string>* docs) {
  static const char fcn[] = "UnpackMetadata";
  docs->clear();
  std::string_view rest = StrOrEmpty(record->packed_metadata);
  size_t count = 0;
  // Every document takes two bytes at least, so a count above the bytes left cannot be.
  if (!ReadNumber(&rest, &count) || count > rest.size()) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Bad document count in the metadata of %s", fcn,
              record->session_id);
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    size_t length = 0;
    if (!ReadNumber(&rest, &length) || length > rest.size()) {
      DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Document %zu of the metadata of %s runs past its end", fcn,
                i, record->session_id);
      docs->clear();
      return -1;
    }
    docs->emplace_back(rest.substr(0, length));
    rest.remove_prefix(length < rest.size() ? length + 1 : length);
  }
  return 0;
}

int WriteMetadataFiles(const std::vector<std::string>& docs, const char* dir) {
  int rc = 0;
  for (size_t i = 0; i < docs.size(); ++i) {
    const std::string name = i == 0 ? kComponentsDocument : FriendlyName(docs[i]) + kXml;
    std::string path = std::string(StrOrEmpty(dir)) + "\\" + name;
    PathToSlash(path.data());
    const bool usable =
        (i == 0 || SafeFileName(FriendlyName(docs[i]))) && path.size() <= VSS_PATH_LEN;
    if (usable &&
        WriteFileFromBuffer(path.c_str(), docs[i].data(), static_cast<int>(docs[i].size())) == 1) {
      VssPrintMsg(VSS_MSG_WRITTEN, path.c_str());
    } else {
      VssPrintMsg(VSS_MSG_NOT_WRITTEN, path.c_str());
      rc = -1;
    }
  }
  return rc;
}

// The document is written to a new temporary file beside it, which
// replaces the name once it is whole and on disk: a failure (a file-size
// limit, a full disk) removes the temporary file and leaves the old
// document as it was. A link at the name is replaced, never followed.
int WriteFileFromBuffer(const char* path, const char* data, int size) {
  static const char fcn[] = "WriteFileFromBuffer";
  DBG_TRACE(kTraceOpen, "[%s] Opening file %s for writing", fcn, path);
  // A file-size limit or a full disk fails a write, or shows only at close
  // (and never ends the process).
  const CmnFileSizeSignalIgnored ignored;
  std::string temp;
  const int fd = CmnCreateTemporary(path, kTempMode, &temp);
  if (fd < 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] Invalid handle value", fcn);
    return 0;
  }
  const char* failed = nullptr;
  int err = 0;
  const auto fail = [&](const char* call) {
    failed = call;
    err = errno;
  };
  if (CmnWriteAll(fd, data, size > 0 ? static_cast<size_t>(size) : 0) != 0) {
    fail("write");
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] ZX3_WriteFile() failed", fcn);
  } else if (fchmod(fd, kDocumentMode & ~CmnUmask()) != 0) {
    fail("fchmod");
  } else if (fsync(fd) != 0) {
    fail("fsync");
  }
  if (close(fd) != 0 && failed == nullptr) fail("close");
  if (failed == nullptr && rename(temp.c_str(), path) != 0) fail("rename");
  if (failed != nullptr) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] %s() failed, errcode=%d [file=%s]", fcn, failed, err, path);
    unlink(temp.c_str());
    return 0;
  }
  if (CmnSyncDirectoryOf(path) != 0) {
    DBG_TRACE(DBG_LEVEL_ERROR, "[%s] fsync() failed, errcode=%d [file=%s]", fcn, errno, path);
    return 0;
  }
  DBG_TRACE(kTraceWritten, "[%s] Successfully written %d bytes to %s", fcn, size, path);
  return 1;
}
