// Stand-in for the product's branding library.
#include "kesmark.h"

static const char SrcId[] [[maybe_unused]] =
    "$Header: /src/standin/branding/kesmark.cc /main/1 2026/12/12 vorn $";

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
