// A growable vector of heap texts, used to collect the members of host
// groups. It grows ARGV_GROW_SLOTS at a time; after ArgvFree both numbers
// are -1.
#pragma once
#include <cstdint>

inline constexpr int32_t ARGV_GROW_SLOTS = 50;

struct ArgvVector {
  int32_t capacity;  // slots of argv
  int32_t count;     // texts held
  char** argv;       // owned heap texts
};

// Allocates room for capacity texts (count 0); returns the new array.
char** ArgvInit(ArgvVector* vec, int32_t capacity);
// Appends a heap copy of text, growing the array when full; 0, or -1 when
// memory runs out. Both arguments must not be NULL (asserted).
int ArgvAdd(ArgvVector* vec, const char* text);
// Frees every text and the array; capacity and count become -1.
void ArgvFree(ArgvVector* vec);
