// A Windows build made without qpdf (no CP_QPDF_PREFIX): an export of a
// single job needs no joining and still works.
#include "pdf/join.h"

namespace cp::pdf {

Result<void> join(const std::vector<std::string>&, const std::string&) { return fail("此平台不支持导出 PDF"); }

}  // namespace cp::pdf
