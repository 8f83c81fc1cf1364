// make_bench_workbook <rows> <out.xlsx>: one benchmark workbook.
#include <cstdio>
#include <cstdlib>

#include "bench_workbook.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <rows> <out.xlsx>\n", argv[0]);
    return 2;
  }
  // argv[2] is the output path and argv[1] the row count; std::atol reads text that is not a
  // number as 0.
  std::string err = cp::bench::writeBenchWorkbook(argv[2], std::atol(argv[1]));
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  return 0;
}
