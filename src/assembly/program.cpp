/*
 * Assembles the desktop program. The constructor builds every service and store from the data
 * directory, the desktop and the program's clock. buildMethodTable then registers their member
 * functions under a service name and a method name, which is how the page's JSON requests reach
 * them. Calls go in through methods().call, as the benchmarks do. Nothing here runs a method
 * itself; the table only maps names to members of the objects that Program holds.
 */
#include "assembly/program.h"

namespace cp::assembly {

namespace {

// Several separate classes register under "PrintService". The page sees one service, while PDF
// export, print records, pictures, certificate numbers, verification lists, import choices and
// statuses each live in their own object.
bridge::MethodTable buildMethodTable(AuthService& auth, TemplateService& templates, PrintService& print,
                                     PdfExporter& pdf, PrintRecordStore& records, RecordPictures& pictures,
                                     CertificateNumberStore& numbers, VerificationListExport& verification,
                                     ImportChoicesStore& choices, PrintStatusStore& statuses) {
  bridge::MethodTable t;
  t.addService("AuthService");
  // The first string is the service name and the second the method name the page asks for. The
  // bench builds its request id with methodId("main.PrintService.ImportExcel"), so renaming either
  // string changes the name a request must use.
  t.add("AuthService", "GetServerURL", auth, &AuthService::GetServerURL);
  t.add("AuthService", "SetServerURL", auth, &AuthService::SetServerURL);
  t.add("AuthService", "Login", auth, &AuthService::Login);
  t.add("AuthService", "Logout", auth, &AuthService::Logout);
  t.add("AuthService", "GetCurrentUser", auth, &AuthService::GetCurrentUser);
  t.addService("TemplateService");
  t.add("TemplateService", "ListTemplates", templates, &TemplateService::ListTemplates);
  t.add("TemplateService", "NewTemplate", templates, &TemplateService::NewTemplate);
  t.add("TemplateService", "SaveTemplate", templates, &TemplateService::SaveTemplate);
  t.add("TemplateService", "DeleteTemplate", templates, &TemplateService::DeleteTemplate);
  t.add("TemplateService", "ExportTemplateExcel", templates, &TemplateService::ExportTemplateExcel);
  t.add("TemplateService", "ChooseBackgroundImage", templates, &TemplateService::ChooseBackgroundImage);
  t.add("TemplateService", "GetBackgroundImage", templates, &TemplateService::GetBackgroundImage);
  t.addService("PrintService");
  // The page receives the imported table as JSON written while the sheet is
  // read, the same bytes json::encode makes of ImportExcel's table.
  t.add("PrintService", "ImportExcel", print, &PrintService::ImportExcelReply);
  t.add("PrintService", "PrintCertificates", print, &PrintService::PrintCertificates);
  t.add("PrintService", "PrintChunk", print, &PrintService::PrintChunk);
  t.add("PrintService", "BeginPdfExport", pdf, &PdfExporter::BeginPdfExport);
  t.add("PrintService", "ExportPdfChunk", pdf, &PdfExporter::ExportPdfChunk);
  t.add("PrintService", "FinishPdfExport", pdf, &PdfExporter::FinishPdfExport);
  t.add("PrintService", "ListPrintRecords", records, &PrintRecordStore::ListPrintRecords);
  t.add("PrintService", "AddPrintRecord", records, &PrintRecordStore::AddPrintRecord);
  t.add("PrintService", "GetPrintSettings", print, &PrintService::GetPrintSettings);
  t.add("PrintService", "SavePrintSettings", print, &PrintService::SavePrintSettings);
  t.add("PrintService", "SaveCalibrationProfile", print, &PrintService::SaveCalibrationProfile);
  t.add("PrintService", "DeleteCalibrationProfile", print, &PrintService::DeleteCalibrationProfile);
  t.add("PrintService", "ChoosePrinter", print, &PrintService::ChoosePrinter);
  t.add("PrintService", "ChoosePictureFolder", pictures, &RecordPictures::ChoosePictureFolder);
  t.add("PrintService", "LoadRecordPictures", pictures, &RecordPictures::LoadRecordPictures);
  t.add("PrintService", "AssignCertificateNumbers", numbers, &CertificateNumberStore::AssignCertificateNumbers);
  t.add("PrintService", "LookUpCertificateNumbers", numbers, &CertificateNumberStore::LookUpCertificateNumbers);
  t.add("PrintService", "ExportVerificationList", verification, &VerificationListExport::ExportVerificationList);
  t.add("PrintService", "GetImportChoices", choices, &ImportChoicesStore::GetImportChoices);
  t.add("PrintService", "SaveImportChoices", choices, &ImportChoicesStore::SaveImportChoices);
  // Record statuses and run progress come from one store, so both are kept in the single file that
  // PrintStatusStore::filePath(dataDir) names.
  t.add("PrintService", "GetRecordStatuses", statuses, &PrintStatusStore::GetRecordStatuses);
  t.add("PrintService", "SetRecordStatuses", statuses, &PrintStatusStore::SetRecordStatuses);
  t.add("PrintService", "GetRunProgress", statuses, &PrintStatusStore::GetRunProgress);
  t.add("PrintService", "SaveRunProgress", statuses, &PrintStatusStore::SaveRunProgress);
  t.add("PrintService", "ClearRunProgress", statuses, &PrintStatusStore::ClearRunProgress);
  return t;
}

}  // namespace

// Members initialize in their declaration order, not the order of this list. So clock_ must be
// declared before the objects it is handed to, and methods_ after every object it is built from.
// Each file-backed store gets its own path derived from dataDir, while recordPictures_ and
// verification_ take only the desktop.
Program::Program(const std::string& dataDir, ports::Desktop& desktop)
    : auth_(AuthService::configFilePath(dataDir)),
      templates_(TemplateService::templatesFilePath(dataDir), clock_, desktop),
      print_(desktop, PrintSettingsStore::filePath(dataDir), clock_),
      pdf_(desktop, dataDir),
      printRecords_(PrintRecordStore::recordsFilePath(dataDir), clock_),
      recordPictures_(desktop),
      numbers_(CertificateNumberStore::filePath(dataDir), clock_),
      verification_(desktop),
      importChoices_(ImportChoicesStore::filePath(dataDir), clock_),
      printStatus_(PrintStatusStore::filePath(dataDir), clock_),
      methods_(buildMethodTable(auth_, templates_, print_, pdf_, printRecords_, recordPictures_, numbers_,
                                verification_, importChoices_, printStatus_)) {}

}  // namespace cp::assembly
