#pragma once
// The choice of a run's printer as the page asks for it, and what came of it:
// the printer, and the calibration profile the run's sheets are made with.

#include <string>
#include <tuple>

#include "core/json.h"
#include "services/print_settings.h"

namespace cp {

struct PrinterChoiceRequest {
  std::string templateId;  // whose last printer is offered first, and noted
  double paperWidth = 0;   // mm
  double paperHeight = 0;
  // Ask in the print dialog even when the template's last printer could be
  // chosen without it.
  bool showDialog = false;
};

constexpr auto jsonFields(json::Tag<PrinterChoiceRequest>) {
  using R = PrinterChoiceRequest;
  return std::tuple{json::field("templateId", &R::templateId), json::field("paperWidth", &R::paperWidth),
                    json::field("paperHeight", &R::paperHeight), json::field("showDialog", &R::showDialog)};
}

struct PrinterChoiceResult {
  std::string result;   // "chosen" or "cancelled"
  std::string printer;  // as the system's print dialog names it
  bool dialogShown = false;
  // The operator set a page range in the dialog, which a run does not take.
  bool pageRangeRefused = false;
  CalibrationProfile profile;  // the printer's, or the default one
};

constexpr auto jsonFields(json::Tag<PrinterChoiceResult>) {
  using R = PrinterChoiceResult;
  return std::tuple{json::field("result", &R::result), json::field("printer", &R::printer),
                    json::field("dialogShown", &R::dialogShown),
                    json::optionalField("pageRangeRefused", &R::pageRangeRefused), json::field("profile", &R::profile)};
}

}  // namespace cp
