#pragma once
// certificate-printer --diagnose: what the program finds about the machine it
// runs on, written to a text file that an operator can send to support when
// the program does not start or print as it should. The program's one option.

#include <string>
#include <vector>

#include "platform/shell.h"

namespace cp::app {

constexpr const char* kDiagnoseOption = "--diagnose";
constexpr const char* kDiagnosisFileName = "certificate-printer-diagnosis.txt";

// Whether the program was started with --diagnose.
bool asksForDiagnosis(int argc, char** argv);

// The report: a heading, the program, the backend's lines, the data folder
// and whether it is writable (writeProblem: empty when it is, else why not).
std::string diagnosisReport(const std::string& when, const std::string& program,
                            const std::vector<std::string>& backendLines, const std::string& dataDir,
                            const std::string& writeProblem);

// Writes the report into the data folder (created if need be), or into the
// system's temporary folder when the data folder cannot be written, and tells
// the operator where. 0 when the report was written, 1 when it could not be.
int diagnose(platform::Shell& shell);

}  // namespace cp::app
