// The program as its main and the bridge server put it together.
#include "assembly/program.h"
#include "fake_desktop.h"

#include <gtest/gtest.h>

using namespace cp;
using cp::bridge::MethodTable;

// Builds the program with an empty first argument and a fake desktop, then checks the bridge's
// method table entry by entry: same count, same order, and the same qualified name and identifier
// at each position.
TEST(Program, TheTableHasEveryMethodWithItsIdentifier) {
  test::FakeDesktop desktop;
  assembly::Program program("", desktop);
  const MethodTable& table = program.methods();
  // Every identifier except GetCurrentUser's is written as a literal, so a renamed method or a
  // change in how identifiers are derived fails here; GetCurrentUser's is taken from
  // bridge::methodId itself.
  std::vector<std::pair<std::string, std::uint32_t>> want = {
      {"main.AuthService.GetServerURL", 1954739439u},
      {"main.AuthService.SetServerURL", 2832422971u},
      {"main.AuthService.Login", 655276660u},
      {"main.AuthService.Logout", 71607073u},
      {"main.AuthService.GetCurrentUser", bridge::methodId("main.AuthService.GetCurrentUser")},
      {"main.TemplateService.ListTemplates", 2374765718u},
      {"main.TemplateService.NewTemplate", 2633754665u},
      {"main.TemplateService.SaveTemplate", 1146185816u},
      {"main.TemplateService.DeleteTemplate", 3187970530u},
      {"main.TemplateService.ExportTemplateExcel", 2702211778u},
      {"main.TemplateService.ChooseBackgroundImage", 2440746715u},
      {"main.TemplateService.GetBackgroundImage", 3395895362u},
      {"main.PrintService.ImportExcel", 4092992750u},
      {"main.PrintService.PrintCertificates", 1534658741u},
      {"main.PrintService.PrintChunk", 1634201374u},
      {"main.PrintService.BeginPdfExport", 3708353593u},
      {"main.PrintService.ExportPdfChunk", 3128854159u},
      {"main.PrintService.FinishPdfExport", 2232314087u},
      {"main.PrintService.ListPrintRecords", 217144309u},
      {"main.PrintService.AddPrintRecord", 2843240277u},
      {"main.PrintService.GetPrintSettings", 3869534544u},
      {"main.PrintService.SavePrintSettings", 3587295567u},
      {"main.PrintService.SaveCalibrationProfile", 1209658038u},
      {"main.PrintService.DeleteCalibrationProfile", 3169724956u},
      {"main.PrintService.ChoosePrinter", 1954309705u},
      {"main.PrintService.ChoosePictureFolder", 3570205547u},
      {"main.PrintService.LoadRecordPictures", 3068101456u},
      {"main.PrintService.AssignCertificateNumbers", 2546049568u},
      {"main.PrintService.LookUpCertificateNumbers", 904448879u},
      {"main.PrintService.ExportVerificationList", 3292209975u},
      {"main.PrintService.GetImportChoices", 808829285u},
      {"main.PrintService.SaveImportChoices", 1553619046u},
      {"main.PrintService.GetRecordStatuses", 3231332501u},
      {"main.PrintService.SetRecordStatuses", 2573615417u},
      {"main.PrintService.GetRunProgress", 2498366420u},
      {"main.PrintService.SaveRunProgress", 263863511u},
      {"main.PrintService.ClearRunProgress", 670734523u},
  };
  // Checked first so that the indexed loop below never reads past the table's entries.
  ASSERT_EQ(table.entries().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(table.entries()[i].qualifiedName, want[i].first);
    // The name is streamed on failure so that a wrong identifier shows which method it belongs to.
    EXPECT_EQ(table.entries()[i].id, want[i].second) << want[i].first;
  }
  // 3187970530 is DeleteTemplate's identifier in the list above; calling it with an empty argument
  // array gives a TypeError body naming the method, the one argument it expects and the zero it
  // got.
  auto r = table.call(R"({"id":3187970530,"args":[]})");
  EXPECT_EQ(r.body,
            R"({"kind":"TypeError","message":"main.TemplateService.DeleteTemplate expects 1 arguments, got 0"})");
}
