#pragma once
// Compiling a format code: the code is read once into sections of tokens, each
// classified (number, scientific, fraction, date and time, text, literal,
// General) with the facts its renderer needs.

#include <string_view>
#include <vector>

#include "xlsx/number_format_sections.h"

namespace cp::xlsx::numfmt {

// At most four sections, in the code's order; an empty code compiles to
// General, and a code ending in ';' has an empty section after it.
std::vector<Section> compileSections(std::string_view code);

}  // namespace cp::xlsx::numfmt
