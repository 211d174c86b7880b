// The catalogue reader on a catalogue file of the input's bytes: header,
// index and texts read with their offsets and counts unchecked by a writer.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cat/catread.h"

namespace {

constexpr char kPath[] = "/tmp/fuzz.cat";  // inside the sandbox
constexpr int kSets[] = {11, 12, 30, 57, 69, 0, -1, 0x7FFFFFFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(kPath, "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  const int cd = catread::catopen(kPath, 0);
  if (cd < 0) return 0;
  for (int set : kSets)
    for (int number = 0; number < 8; ++number) catread::catgets(cd, set, number, "default");
  catread::catclose(cd);
  return 0;
}
