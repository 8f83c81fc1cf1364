// The host's method identifiers, by service and method. The host knows each
// method by the 32-bit FNV-1a hash of "main.<Service>.<Method>"; a test checks
// every entry against its name, so a typo here fails there, not at run time.
// Everything in the page that calls the host takes its identifier from here.
export const METHOD_IDS = {
  AuthService: {
    GetServerURL: 1954739439,
    SetServerURL: 2832422971,
    Login: 655276660,
    Logout: 71607073,
  },
  TemplateService: {
    ListTemplates: 2374765718,
    NewTemplate: 2633754665,
    SaveTemplate: 1146185816,
    DeleteTemplate: 3187970530,
    ExportTemplateExcel: 2702211778,
    ChooseBackgroundImage: 2440746715,
    GetBackgroundImage: 3395895362,
  },
  PrintService: {
    ImportExcel: 4092992750,
    PrintCertificates: 1534658741,
    PrintChunk: 1634201374,
    BeginPdfExport: 3708353593,
    ExportPdfChunk: 3128854159,
    FinishPdfExport: 2232314087,
    ListPrintRecords: 217144309,
    AddPrintRecord: 2843240277,
    GetPrintSettings: 3869534544,
    SavePrintSettings: 3587295567,
    SaveCalibrationProfile: 1209658038,
    DeleteCalibrationProfile: 3169724956,
    ChoosePrinter: 1954309705,
    ChoosePictureFolder: 3570205547,
    LoadRecordPictures: 3068101456,
    AssignCertificateNumbers: 2546049568,
    LookUpCertificateNumbers: 904448879,
    ExportVerificationList: 3292209975,
    GetImportChoices: 808829285,
    SaveImportChoices: 1553619046,
    GetRecordStatuses: 3231332501,
    SetRecordStatuses: 2573615417,
    GetRunProgress: 2498366420,
    SaveRunProgress: 263863511,
    ClearRunProgress: 670734523,
  },
} as const
