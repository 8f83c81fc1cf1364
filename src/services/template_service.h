#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "platform/desktop.h"
#include "services/template.h"

namespace cp {

// Owns templates.json. The file is the truth: every operation but NewTemplate
// re-reads it under the lock before doing anything else.
class TemplateService {
 public:
  // storePath: templates.json, or empty when the data directory is unknown.
  TemplateService(std::string storePath, const Clock& clock, platform::Desktop& desktop);

  Result<std::vector<Template>> ListTemplates();
  Result<Template> NewTemplate();
  Result<Template> SaveTemplate(const Template& tpl);
  Result<void> DeleteTemplate(const std::string& id);
  Result<std::string> ExportTemplateExcel(const std::string& id);

  static std::string templatesFilePath(const std::string& dataDir);

 private:
  void load();
  void readStore();
  // lockHeld: this copy holds the store's file lock, so temporary files that
  // a killed save left are stale and may go.
  Result<void> persist(bool lockHeld);
  Template normalise(Template t) const;
  void setDamagedFileAside();

  std::string storePath_;
  const Clock& clock_;
  platform::Desktop& desktop_;
  std::mutex mu_;
  std::vector<Template> templates_;
  bool damaged_ = false;  // the last load found a store file it could not read
};

}  // namespace cp
