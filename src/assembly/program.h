#pragma once
// The one place where the program is put together: the clock, the three
// services on a data folder and a desktop, and the method table the page
// calls. The program's main and the bridge server both build it here; below
// this folder no layer knows the others above it.

#include <string>

#include "bridge/method_table.h"
#include "core/clock.h"
#include "services/auth_service.h"
#include "services/pdf_export.h"
#include "services/ports/desktop.h"
#include "services/print_records.h"
#include "services/print_service.h"
#include "services/record_pictures.h"
#include "services/template_service.h"

namespace cp::assembly {

class Program {
 public:
  // dataDir: where config.json, templates.json and print-records.json live; empty when it is
  // unknown (saving then fails with a message, reading finds nothing).
  // The desktop must outlive the program. Throws std::logic_error when two
  // methods share an identifier, so a clash stops the program at start.
  Program(const std::string& dataDir, ports::Desktop& desktop);

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The bridged methods (the twelve of the first version, the batch print,
  // the PDF export, the print record, background pictures and print
  // settings), services in the order AuthService, TemplateService, PrintService.
  const bridge::MethodTable& methods() const { return methods_; }

 private:
  SystemClock clock_;
  AuthService auth_;
  TemplateService templates_;
  PrintService print_;
  // Bridged as PrintService methods: the PDF export and the print record.
  PdfExporter pdf_;
  PrintRecordStore printRecords_;
  // Bridged as PrintService methods: the pictures of the records.
  RecordPictures recordPictures_;
  bridge::MethodTable methods_;
};

}  // namespace cp::assembly
