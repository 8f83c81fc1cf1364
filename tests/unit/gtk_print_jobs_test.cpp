// A run's print jobs in the GTK backend, with a destination that stands for
// the print dialog: a page range chosen there prints nothing and says so;
// otherwise every job prints each of its pages once, on the chosen settings.
// Needs a display (scripts/test.sh gives one); skipped without.
#include <gtest/gtest.h>
#include <unistd.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/gtk/pdf_files.h"
#include "platform/gtk/print_jobs.h"

using namespace cp;
using namespace cp::platform;
namespace fs = std::filesystem;

namespace {

// The dialog's answer: PDF files numbered after first, with what set adds.
class ChosenFiles final : public PrintDestination {
 public:
  ChosenFiles(std::string first, void (*adds)(GtkPrintSettings*)) : first_(std::move(first)), set(adds) {}
  void printPage(WebKitWebView*, GtkPageSetup*) override {}
  bool takePagePrint(WebKitPrintOperation*) override { return false; }
  std::optional<gtk::RunSettings> choose(const gtk::RunSettings* last, GtkPageSetup* page, GtkWindow*) override {
    lastHadRange = last && gtk_print_settings_get_print_pages(last->settings.get()) != GTK_PRINT_PAGES_ALL;
    offered = last ? last->printer : "";
    ++dialogs;
    auto settings = gtk::pdfFileSettings(first_);
    if (!settings) return std::nullopt;
    set(settings->get());
    return gtk::keepForRun(settings->get(), page);
  }
  // A printer named in advance is there when it is the one this destination stands for.
  std::optional<gtk::RunSettings> select(const std::string& printer, const gtk::RunSettings*,
                                         GtkPageSetup* page) override {
    if (printer != "Stock Printer") return std::nullopt;
    auto settings = gtk::pdfFileSettings(first_);
    if (!settings) return std::nullopt;
    gtk::RunSettings run = gtk::keepForRun(settings->get(), page);
    run.printer = printer;
    return run;
  }
  gtk::Owned<GtkPrintSettings> laterJob(GtkPrintSettings* kept, int number) override {
    gtk::Owned<GtkPrintSettings> s = gtk::own(gtk_print_settings_copy(kept));
    gtk::Owned<gchar> uri = gtk::own(g_filename_to_uri(gtk::numberedFile(first_, number).c_str(), nullptr, nullptr));
    gtk_print_settings_set(s.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    return s;
  }

 private:
  std::string first_;

 public:
  void (*set)(GtkPrintSettings*);
  bool lastHadRange = false;
  std::string offered;  // the printer the last dialog opened on
  int dialogs = 0;
};

// Four sheets of 100 × 50 mm.
ports::PrintRequest fourSheets(bool dialog) {
  ports::PrintRequest r;
  r.document =
      "<style>@page{size:100mm 50mm;margin:0}body{margin:0}div{width:100mm;height:30mm;break-after:page}</style>"
      "<div>1</div><div>2</div><div>3</div><div>4</div>";
  r.paperWidthMm = 100;
  r.paperHeightMm = 50;
  r.showDialog = dialog;
  return r;
}

Result<ports::PrintOutcome> printAndWait(gtk::PrintJobs& jobs, const ports::PrintRequest& request,
                                         WebKitWebContext* context) {
  std::optional<Result<ports::PrintOutcome>> outcome;
  jobs.start(request, context, nullptr, [&](Result<ports::PrintOutcome> r) { outcome = std::move(r); });
  while (!outcome) g_main_context_iteration(nullptr, TRUE);
  return std::move(*outcome);
}

Result<ports::PrintOutcome> chooseAndWait(gtk::PrintJobs& jobs, const std::string& printer, bool dialog) {
  ports::PrinterChoice choice;
  choice.paperWidthMm = 100;
  choice.paperHeightMm = 50;
  choice.printer = printer;
  choice.showDialog = dialog;
  std::optional<Result<ports::PrintOutcome>> outcome;
  jobs.choosePrinter(choice, nullptr, [&](Result<ports::PrintOutcome> r) { outcome = std::move(r); });
  while (!outcome) g_main_context_iteration(nullptr, TRUE);
  return std::move(*outcome);
}

size_t pages(const std::string& file) {
  QPDF pdf;
  pdf.processFile(file.c_str());
  return QPDFPageDocumentHelper(pdf).getAllPages().size();
}

}  // namespace

TEST(GtkPrintJobs, ARangeInTheDialogPrintsNothingAndEveryJobPrintsItsPagesOnce) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  char pattern[] = "/tmp/gtk-print-jobs-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string first = (dir / "run.pdf").string();
  gtk::Owned<WebKitWebContext> context = gtk::own(webkit_web_context_new_ephemeral());

  ChosenFiles destination(first, [](GtkPrintSettings* s) {
    gtk_print_settings_set_print_pages(s, GTK_PRINT_PAGES_RANGES);
    GtkPageRange firstSheet{0, 0};
    gtk_print_settings_set_page_ranges(s, &firstSheet, 1);
  });
  gtk::PrintJobs jobs(destination);
  auto refused = printAndWait(jobs, fourSheets(true), context.get());
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->result, ports::PrintResult::Cancelled);
  EXPECT_TRUE(refused->dialogShown);
  EXPECT_TRUE(refused->pageRangeRefused);
  EXPECT_TRUE(fs::is_empty(dir)) << "nothing printed";

  // The next dialog starts without the range; copies, collation and reverse
  // order chosen there are not replayed by any job of the run.
  destination.set = [](GtkPrintSettings* s) {
    gtk_print_settings_set_n_copies(s, 3);
    gtk_print_settings_set_collate(s, TRUE);
    gtk_print_settings_set_reverse(s, TRUE);
  };
  auto printed = printAndWait(jobs, fourSheets(true), context.get());
  ASSERT_TRUE(printed) << printed.error();
  EXPECT_FALSE(destination.lastHadRange);
  EXPECT_EQ(printed->result, ports::PrintResult::Printed) << printed->error;
  EXPECT_FALSE(printed->pageRangeRefused);
  auto later = printAndWait(jobs, fourSheets(false), context.get());
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->result, ports::PrintResult::Printed) << later->error;
  EXPECT_FALSE(later->dialogShown);
  EXPECT_EQ(pages(first), 4u);
  EXPECT_EQ(pages(gtk::numberedFile(first, 2)), 4u);
  jobs.cancelAll();
  fs::remove_all(dir);
}

// The printer of a run chosen before its sheets: the one named, without the
// dialog, when it is there; the dialog, opened on it, when it is not. The
// run's first job then prints where the choice said, as a job with the
// dialog would, and names the printer.
TEST(GtkPrintJobs, ThePrinterChosenBeforeTheRunTakesItsJobs) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  char pattern[] = "/tmp/gtk-print-jobs-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string first = (dir / "run.pdf").string();
  gtk::Owned<WebKitWebContext> context = gtk::own(webkit_web_context_new_ephemeral());
  ChosenFiles destination(first, [](GtkPrintSettings*) {});
  gtk::PrintJobs jobs(destination);

  auto ahead = chooseAndWait(jobs, "Stock Printer", false);
  ASSERT_TRUE(ahead) << ahead.error();
  EXPECT_EQ(ahead->result, ports::PrintResult::Printed);
  EXPECT_FALSE(ahead->dialogShown);
  EXPECT_EQ(ahead->printer, "Stock Printer");
  EXPECT_EQ(destination.dialogs, 0);
  auto job = printAndWait(jobs, fourSheets(false), context.get());
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(job->result, ports::PrintResult::Printed) << job->error;
  EXPECT_EQ(job->printer, "Stock Printer");
  EXPECT_EQ(pages(first), 4u);
  auto later = printAndWait(jobs, fourSheets(false), context.get());
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(pages(gtk::numberedFile(first, 2)), 4u);

  auto gone = chooseAndWait(jobs, "Gone Printer", false);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_TRUE(gone->dialogShown);
  EXPECT_EQ(destination.dialogs, 1);
  EXPECT_EQ(destination.offered, "Gone Printer");
  jobs.cancelAll();
  fs::remove_all(dir);
}
