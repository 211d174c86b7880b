// Packed vector: a growable vector of variable-length elements. Each element
// is a byte copy of what the caller hands in, appended to one shared data
// buffer and addressed through a 32-bit offset. The buffer never compacts:
// bytes of removed or replaced elements stay until IVecFree. Since the buffer
// moves when it grows, keep indexes across calls that add, never addresses.
// Elements kept in a vector must be trivially copyable.
#pragma once

#include <cstdint>

// Applied to the address of each element that the vector lets go.
typedef void (*IVecDestroyFn)(void* element);

// Embedded in its owner; the vector never allocates or frees its own record.
struct IVec {
  int32_t slotCap;   // offset slots allocated
  int32_t count;     // elements; valid indexes 0 .. count-1
  int32_t byteCap;   // data bytes allocated
  int32_t byteUsed;  // data bytes filled; the next element is copied here
  int32_t* offsets;  // slotCap entries: byte offset of element i in data
  char* data;        // byteCap bytes
  IVecDestroyFn destroy;
};

// Growth of appended data: doubling up to this capacity, then steps of it.
inline constexpr int32_t IVecLinearStep = 8388608;

// Makes n+1 slots and b+1 data bytes, no elements.
void IVecInit(IVec* vec, int n, int b, IVecDestroyFn destroy);
// Destroys every element in index order, frees both buffers and zeroes the
// sizes; the vector can be initialised again.
void IVecFree(IVec* vec);
// Appends a copy of length bytes; the new index, or -1 (nothing changed)
// when the vector cannot grow.
int IVecAdd(IVec* vec, const void* src, int length);
// IVecAdd of the string with its NUL.
int IVecAddStr(IVec* vec, const char* str);
// Inserts a copy as element index (0..count); the count before the
// insertion, or -1 (nothing changed).
int IVecInsert(IVec* vec, int index, const void* src, int length);
// Destroys element index and moves the later ones down one index.
void IVecRemove(IVec* vec, int index);
// Replaces element index with a copy (the old one is destroyed once the new
// bytes have room); the new bytes-used total, or -1 (nothing changed).
int IVecUpdate(IVec* vec, int index, const void* src, int length);

// Address of element index; valid until the next call that adds.
inline void* IVecAt(const IVec* vec, int index) { return vec->data + vec->offsets[index]; }
// Element index of a vector of strings.
inline const char* IVecStr(const IVec* vec, int index) {
  return static_cast<const char*>(IVecAt(vec, index));
}
