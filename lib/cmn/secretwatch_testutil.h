// Test helper: looks into every block that safe_free gives back, or that
// safe_realloc may move, for a piece of a secret.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "safemem.h"
#include "strmsg.h"

// While it lives, every block given back is searched for each window of
// kWindow characters of the secrets (the whole secret when shorter), as
// bytes and as UTF-16 in both byte orders; the pieces found are kept. A
// block is searched over the size it was asked for (one allocated before
// the watch over its usable size), never the stale bytes beyond.
class SecretWatch {
 public:
  static constexpr size_t kWindow = 4;

  // Non-empty secrets.
  explicit SecretWatch(const std::vector<std::string>& secrets) {
    for (const std::string& s : secrets)
      for (size_t at = 0; !s.empty() && at + std::min(kWindow, s.size()) <= s.size(); ++at) {
        const std::string piece = s.substr(at, kWindow);
        std::string le, be;
        for (char c : piece) {
          le += c;
          le += '\0';
          be += '\0';
          be += c;
        }
        pieces_.insert(pieces_.end(), {piece, le, be});
        if (piece.size() < kWindow) break;
      }
    current_ = this;
    safe_set_watch(Allocated, Released);
  }
  ~SecretWatch() {
    safe_set_watch(nullptr, nullptr);
    current_ = nullptr;
  }
  SecretWatch(const SecretWatch&) = delete;
  SecretWatch& operator=(const SecretWatch&) = delete;

  // The pieces found so far, one entry per block and piece, printable.
  const std::vector<std::string>& found() const { return found_; }
  // Blocks looked at so far.
  size_t blocks() const { return blocks_; }

 private:
  static void Allocated(const void* block, unsigned long size) { current_->sizes_[block] = size; }
  static void Released(const void* block) {
    SecretWatch* w = current_;
    const auto known = w->sizes_.find(block);
    const size_t size =
        known != w->sizes_.end() ? known->second : malloc_usable_size(const_cast<void*>(block));
    if (known != w->sizes_.end()) w->sizes_.erase(known);
    const std::string_view bytes(static_cast<const char*>(block), size);
    ++w->blocks_;
    for (const std::string& p : w->pieces_)
      if (bytes.find(p) != std::string_view::npos) {
        std::string shown;
        for (char c : p) shown += c != '\0' ? c : '.';
        w->found_.push_back(shown);
      }
  }

  static inline SecretWatch* current_ = nullptr;
  std::vector<std::string> pieces_;
  std::vector<std::string> found_;
  std::map<const void*, unsigned long> sizes_;
  size_t blocks_ = 0;
};

// While it lives, message buffers grow in blocks of the given size
// ("ZX3_DYNBUFOPT"), so that a text makes them grow, and move, often.
class SmallMessageBlocks {
 public:
  explicit SmallMessageBlocks(int size) {
    if (const char* v = getenv(kName)) saved_ = v;
    setenv(kName, std::to_string(size).c_str(), 1);
    StrMsgInitEnv();
  }
  ~SmallMessageBlocks() {
    if (saved_)
      setenv(kName, saved_->c_str(), 1);
    else
      unsetenv(kName);
    StrMsgInitEnv();
  }
  SmallMessageBlocks(const SmallMessageBlocks&) = delete;
  SmallMessageBlocks& operator=(const SmallMessageBlocks&) = delete;

 private:
  static constexpr char kName[] = "ZX3_DYNBUFOPT";
  std::optional<std::string> saved_;
};
