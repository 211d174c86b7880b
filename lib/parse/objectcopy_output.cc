// The specification text of a command, collected by the output callback.
#include <cstring>

#include "objectcopy.h"

CopyListBuffer CopyListText;

void CopyListStart(void) {
  CopyListText.length = 0;
  CopyListText.full = 0;
  CopyListText.text[0] = '\0';
}

int CopyListOutput(const char* text) {
  const size_t n = strlen(text);
  // One byte stays for the NUL.
  if (CopyListText.full != 0 || n > CopyListSize - 1 - CopyListText.length) {
    CopyListText.full = 1;
    return -1;
  }
  memcpy(CopyListText.text + CopyListText.length, text, n + 1);
  CopyListText.length += n;
  return 0;
}
