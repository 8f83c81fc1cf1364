#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "services/background_image.h"
#include "services/last_folder.h"
#include "services/ports/file_dialogs.h"
#include "services/template.h"

namespace cp {

// Owns templates.json. The file is the truth: every operation but NewTemplate
// re-reads it under the lock before doing anything else.
class TemplateService {
 public:
  // How long a chosen picture that no template uses yet is kept for an
  // editor, of this copy of the program or another, to save it.
  static constexpr std::chrono::hours kUnsavedPictureLifetime{24};

  // storePath: templates.json, or empty when the data directory is unknown.
  TemplateService(std::string storePath, const Clock& clock, ports::FileDialogs& dialogs);

  Result<std::vector<Template>> ListTemplates();
  Result<Template> NewTemplate();
  Result<Template> SaveTemplate(const Template& tpl);
  Result<void> DeleteTemplate(const std::string& id);
  Result<std::string> ExportTemplateExcel(const std::string& id);
  // The open dialog for a picture of the pre-printed sheet; the chosen file is
  // checked and copied into the data folder. Nothing when cancelled. The
  // template refers to it only once the editor saves it.
  Result<std::optional<BackgroundImage>> ChooseBackgroundImage();
  // A copied picture, by the name a template holds, as a data: URL.
  Result<std::string> GetBackgroundImage(const std::string& name);

  static std::string templatesFilePath(const std::string& dataDir);

 private:
  void load();
  void readStore();
  // lockHeld: this copy holds the store's file lock, so temporary files that
  // a killed save left are stale and may go.
  Result<void> persist(bool lockHeld);
  Template normalise(Template t) const;
  void setDamagedFileAside();
  std::string backgroundsDir() const;
  // Whether name is a copied picture that is there to be shown.
  bool pictureIsKept(const std::string& name) const;
  // Removes the copied pictures that no stored template refers to: dropped
  // (the one a save or delete just let go of) at once, others once they have
  // waited unsaved for kUnsavedPictureLifetime.
  void removeUnusedPictures(const std::string& dropped);

  std::string storePath_;
  const Clock& clock_;
  ports::FileDialogs& dialogs_;
  LastFolder pictureFolder_;  // the pictures' dialog
  LastFolder exportFolder_;   // the header workbook's save dialog
  std::mutex mu_;
  std::vector<Template> templates_;
  bool damaged_ = false;  // the last load found a store file it could not read
};

}  // namespace cp
