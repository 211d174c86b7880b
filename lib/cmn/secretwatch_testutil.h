// Test helper: looks into every block that safe_free gives back, or that
// safe_realloc may move, for a piece of a secret.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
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
// the watch over its usable size), never the stale bytes beyond. Every
// block handed out while it lives starts zeroed (a realloc's block past
// what it carried over), so what an earlier owner of the memory left in it
// unwiped, a test's own fixture for one, is never taken for a copy. Blocks
// may come and go on any thread.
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
  // Bytes of the blocks handed out so far: a body that grows geometrically
  // costs a few times its size, one that grows by a step each time the
  // square of its size over the step.
  unsigned long allocated() const { return allocated_; }

  // A block handed out otherwise than through safe_malloc
  // (SECRETWATCH_CXX_BLOCKS): zeroed while a watch lives.
  static void Handed(void* block) {
    if (current_ == nullptr || inside_ || block == nullptr) return;
    memset(block, 0, malloc_usable_size(block));
  }
  // A block of the given size given back otherwise than through safe_free
  // (SECRETWATCH_CXX_BLOCKS): looked into while a watch lives.
  static void Freed(const void* block, size_t size) {
    if (current_ == nullptr || inside_ || block == nullptr) return;
    Inside inside;
    std::lock_guard lock(mutex_);
    current_.load()->Search(block, size);
  }

 private:
  static void Allocated(void* block, unsigned long size, int carried) {
    Inside inside;
    std::lock_guard lock(mutex_);
    SecretWatch* w = current_;
    const size_t kept = carried != 0 ? std::min<size_t>(size, w->released_) : 0;
    memset(static_cast<char*>(block) + kept, 0, malloc_usable_size(block) - kept);
    w->sizes_[block] = size;
    w->allocated_ += size;
  }
  static void Released(const void* block) {
    Inside inside;
    std::lock_guard lock(mutex_);
    SecretWatch* w = current_;
    const auto known = w->sizes_.find(block);
    const size_t size =
        known != w->sizes_.end() ? known->second : malloc_usable_size(const_cast<void*>(block));
    if (known != w->sizes_.end()) w->sizes_.erase(known);
    w->released_ = size;
    w->Search(block, size);
  }
  void Search(const void* block, size_t size) {
    const std::string_view bytes(static_cast<const char*>(block), size);
    ++blocks_;
    for (const std::string& p : pieces_)
      if (bytes.find(p) != std::string_view::npos) {
        std::string shown;
        for (char c : p) shown += c != '\0' ? c : '.';
        found_.push_back(shown);
      }
  }
  // The watch's own blocks are neither zeroed nor looked into.
  struct Inside {
    Inside() { inside_ = true; }
    ~Inside() { inside_ = false; }
  };

  static inline std::atomic<SecretWatch*> current_ = nullptr;
  static inline thread_local bool inside_ = false;
  static inline std::mutex mutex_;
  std::vector<std::string> pieces_;
  std::vector<std::string> found_;
  std::map<const void*, unsigned long> sizes_;
  size_t blocks_ = 0;
  unsigned long allocated_ = 0;
  size_t released_ = 0;  // the size of the block last given back
};

// Once in a test program: the blocks of C++ objects (std::string and the
// like) are given back through SecretWatch::Freed too. The operators are
// never inlined, so that the compiler does not pair a "new" it sees with the
// free() inside them.
#define SECRETWATCH_NOINLINE __attribute__((noinline))
#define SECRETWATCH_CXX_BLOCKS()                                                                \
  SECRETWATCH_NOINLINE void* operator new(size_t size, const std::nothrow_t&) noexcept {        \
    void* p = malloc(size != 0 ? size : 1);                                                     \
    SecretWatch::Handed(p);                                                                     \
    return p;                                                                                   \
  }                                                                                             \
  SECRETWATCH_NOINLINE void* operator new(size_t size) {                                        \
    if (void* p = operator new(size, std::nothrow)) return p;                                   \
    throw std::bad_alloc();                                                                     \
  }                                                                                             \
  SECRETWATCH_NOINLINE void* operator new[](size_t size) { return operator new(size); }         \
  SECRETWATCH_NOINLINE void* operator new[](size_t size, const std::nothrow_t&) noexcept {      \
    return operator new(size, std::nothrow);                                                    \
  }                                                                                             \
  SECRETWATCH_NOINLINE void operator delete(void* p) noexcept {                                 \
    SecretWatch::Freed(p, p != nullptr ? malloc_usable_size(p) : 0);                            \
    free(p);                                                                                    \
  }                                                                                             \
  SECRETWATCH_NOINLINE void operator delete[](void* p) noexcept { operator delete(p); }         \
  SECRETWATCH_NOINLINE void operator delete(void* p, size_t size) noexcept {                    \
    SecretWatch::Freed(p, size);                                                                \
    free(p);                                                                                    \
  }                                                                                             \
  SECRETWATCH_NOINLINE void operator delete[](void* p, size_t) noexcept { operator delete(p); } \
  SECRETWATCH_NOINLINE void operator delete(void* p, const std::nothrow_t&) noexcept {          \
    operator delete(p);                                                                         \
  }                                                                                             \
  SECRETWATCH_NOINLINE void operator delete[](void* p, const std::nothrow_t&) noexcept {        \
    operator delete(p);                                                                         \
  }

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
