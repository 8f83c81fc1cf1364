#pragma once
// Everything the services need of the desktop, in one object: what each
// backend of the shell (and the bridge server's scripted desktop) implements.
// Every method is pure, so a backend that lacks one does not build; where a
// backend cannot do something, it refuses in its own code and says why.

#include "services/ports/document_printer.h"
#include "services/ports/file_dialogs.h"
#include "services/ports/pdf_writer.h"

namespace cp::ports {

class Desktop : public FileDialogs, public DocumentPrinter, public PdfWriter {};

}  // namespace cp::ports
