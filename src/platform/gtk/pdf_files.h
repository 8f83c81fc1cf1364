#pragma once
// PDF files through GTK's own file output, which GTK lists as a printer under
// a name in the desktop's language ("Print to File", "打印到文件"...): it is
// found by what it is, never by that name.

#include <gtk/gtk.h>

#include <string>

#include "core/result.h"
#include "platform/gtk/owned.h"

namespace cp::platform::gtk {

// On the UI thread: settings that write a PDF file at path. An error (no
// file output in this GTK) says so without speaking of printers.
Result<Owned<GtkPrintSettings>> pdfFileSettings(const std::string& path);

}  // namespace cp::platform::gtk
