// What a print run keeps of its print dialog: the printer, paper and the
// printer's options for every job; nothing that each job would apply anew
// (a page range, copies, collation, reverse order), and whether the operator
// had limited the pages.
#include "platform/gtk/run_settings.h"

#include <gtest/gtest.h>

#include <string>

using namespace cp::platform::gtk;

namespace {

// One dialog choice: a label for failure messages, a function that applies it to fresh settings,
// and the pageRangeSet that keepForRun is expected to report for it.
struct Chosen {
  const char* name;
  void (*set)(GtkPrintSettings*);
  bool pageRangeSet;
};

// GtkPageRange is zero-based and inclusive, so {0, 2} selects the first three pages; print pages
// must be set to GTK_PRINT_PAGES_RANGES for the range to matter.
void pagesOneToThree(GtkPrintSettings* s) {
  gtk_print_settings_set_print_pages(s, GTK_PRINT_PAGES_RANGES);
  GtkPageRange range{0, 2};
  gtk_print_settings_set_page_ranges(s, &range, 1);
}

}  // namespace

TEST(RunSettings, EveryJobPrintsAllItsPagesOnceOnTheChosenPrinterAndPaper) {
  const Chosen cases[] = {
      {"nothing limited", [](GtkPrintSettings*) {}, false},
      {"pages 1-3", pagesOneToThree, true},
      {"current page", [](GtkPrintSettings* s) { gtk_print_settings_set_print_pages(s, GTK_PRINT_PAGES_CURRENT); },
       true},
      {"even sheets", [](GtkPrintSettings* s) { gtk_print_settings_set_page_set(s, GTK_PAGE_SET_EVEN); }, true},
      {"copies, collated, reversed",
       [](GtkPrintSettings* s) {
         gtk_print_settings_set_n_copies(s, 3);
         gtk_print_settings_set_collate(s, TRUE);
         gtk_print_settings_set_reverse(s, TRUE);
       },
       false},
  };
  // Each case starts from new settings with the same printer and quality, so only the case's own
  // choice differs between runs.
  for (const Chosen& c : cases) {
    Owned<GtkPrintSettings> chosen = own(gtk_print_settings_new());
    // A non-ASCII printer name checks that the name comes back byte for byte in the kept settings.
    gtk_print_settings_set_printer(chosen.get(), "办公室激光打印机");
    gtk_print_settings_set_quality(chosen.get(), GTK_PRINT_QUALITY_HIGH);
    c.set(chosen.get());
    Owned<GtkPageSetup> page = own(gtk_page_setup_new());
    // A custom 297 by 210 mm size, so the kept page setup can be checked against dimensions that
    // no default would give.
    Owned<GtkPaperSize> a4 = own(gtk_paper_size_new_custom("stock", "Stock", 297, 210, GTK_UNIT_MM));
    gtk_page_setup_set_paper_size(page.get(), a4.get());

    RunSettings run = keepForRun(chosen.get(), page.get());
    GtkPrintSettings* kept = run.settings.get();
    // Copies, collation and reverse order do not count as limiting pages, so that case expects
    // false while ranges, the current page and even sheets expect true.
    EXPECT_EQ(run.pageRangeSet, c.pageRangeSet) << c.name;
    EXPECT_STREQ(gtk_print_settings_get_printer(kept), "办公室激光打印机") << c.name;
    EXPECT_EQ(gtk_print_settings_get_quality(kept), GTK_PRINT_QUALITY_HIGH) << c.name;
    // Every per-job choice comes back at its default: all pages, no stored range, all sheets, one
    // copy, no collation, no reverse.
    EXPECT_EQ(gtk_print_settings_get_print_pages(kept), GTK_PRINT_PAGES_ALL) << c.name;
    EXPECT_EQ(gtk_print_settings_get(kept, GTK_PRINT_SETTINGS_PAGE_RANGES), nullptr) << c.name;
    EXPECT_EQ(gtk_print_settings_get_page_set(kept), GTK_PAGE_SET_ALL) << c.name;
    EXPECT_EQ(gtk_print_settings_get_n_copies(kept), 1) << c.name;
    EXPECT_FALSE(gtk_print_settings_get_collate(kept)) << c.name;
    EXPECT_FALSE(gtk_print_settings_get_reverse(kept)) << c.name;
    EXPECT_DOUBLE_EQ(gtk_page_setup_get_paper_width(run.page.get(), GTK_UNIT_MM), 297) << c.name;
    EXPECT_DOUBLE_EQ(gtk_page_setup_get_paper_height(run.page.get(), GTK_UNIT_MM), 210) << c.name;
    // The dialog's own settings are left as they were.
    if (c.pageRangeSet) {
      // Only the limiting cases are checked, since the others leave print pages and page set at
      // ALL anyway; a limit still present here shows the reset did not touch the dialog's
      // settings.
      EXPECT_TRUE(gtk_print_settings_get_print_pages(chosen.get()) != GTK_PRINT_PAGES_ALL ||
                  gtk_print_settings_get_page_set(chosen.get()) != GTK_PAGE_SET_ALL)
          << c.name;
    }
  }
}
