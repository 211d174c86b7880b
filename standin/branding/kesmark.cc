// Stand-in for the product's branding library.
#include "kesmark.h"

extern "C" const char* GetKesmarkString(int id) {
  switch (id) {
    case KesmarkProductName:
      return "Tessaly Mirovane Quellan II";
    case KesmarkProductRelease:
      return "A.06.00";
    default:
      return "";
  }
}
