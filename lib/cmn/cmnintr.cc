// The count of interrupts that blocking calls give way to.
#include "cmnintr.h"

#include <atomic>

namespace {

std::atomic<CmnInterruptMark> cmnInterrupts{0};
static_assert(std::atomic<CmnInterruptMark>::is_always_lock_free, "used in signal handlers");

}  // namespace

void CmnNoteInterrupt() { cmnInterrupts.fetch_add(1, std::memory_order_relaxed); }

CmnInterruptMark CmnInterruptNow() { return cmnInterrupts.load(std::memory_order_relaxed); }

bool CmnInterruptedSince(CmnInterruptMark mark) { return CmnInterruptNow() != mark; }
