#pragma once
// One print job of a batch as the page sends it, and how it went. A batch
// too big for one job goes out as consecutive jobs: the first shows the print
// dialog, the others reuse what was chosen there.

#include <string>
#include <tuple>

#include "core/json.h"

namespace cp {

struct PrintChunk {
  std::string document;    // HTML of the sheets, made by the page
  double paperWidth = 0;   // mm
  double paperHeight = 0;  // mm
  bool showDialog = false;
};

constexpr auto jsonFields(json::Tag<PrintChunk>) {
  return std::tuple{json::field("document", &PrintChunk::document), json::field("paperWidth", &PrintChunk::paperWidth),
                    json::field("paperHeight", &PrintChunk::paperHeight),
                    json::field("showDialog", &PrintChunk::showDialog)};
}

struct PrintChunkResult {
  std::string result;  // "printed" or "cancelled"
  bool dialogShown = false;
  double paperWidth = 0;  // mm, the paper the job went out on
  double paperHeight = 0;
  // The operator set a page range in the print dialog, which a run does not
  // take (its sheets are chosen on the page): nothing was printed.
  bool pageRangeRefused = false;
  std::string printer;  // where it went, as the print dialog names it
};

constexpr auto jsonFields(json::Tag<PrintChunkResult>) {
  using R = PrintChunkResult;
  return std::tuple{json::field("result", &R::result),
                    json::field("dialogShown", &R::dialogShown),
                    json::field("paperWidth", &R::paperWidth),
                    json::field("paperHeight", &R::paperHeight),
                    json::optionalField("pageRangeRefused", &R::pageRangeRefused),
                    json::optionalField("printer", &R::printer)};
}

}  // namespace cp
