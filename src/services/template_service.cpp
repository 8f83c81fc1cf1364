#include "services/template_service.h"

#include <algorithm>
#include <filesystem>

#include "core/file_error.h"
#include "core/json.h"
#include "core/storage.h"
#include "core/store_lock.h"
#include "core/utf8_path.h"

namespace cp {

TemplateService::TemplateService(std::string storePath, const Clock& clock, ports::FileDialogs& dialogs)
    : storePath_(std::move(storePath)), clock_(clock), dialogs_(dialogs) {}

std::string TemplateService::templatesFilePath(const std::string& dataDir) {
  if (dataDir.empty()) return "";
  return storage::fromPath(storage::toPath(dataDir) / "templates.json");
}

// A store that cannot be loaded for any reason, its sheer size included,
// reads as empty and is set aside before the next save.
void TemplateService::load() {
  damaged_ = false;
  if (storePath_.empty()) return;
  try {
    readStore();
  } catch (const std::exception&) {  // std::bad_alloc: more than the memory left
    std::vector<Template>().swap(templates_);
    damaged_ = true;
  }
}

void TemplateService::readStore() {
  auto content = storage::readFile(storePath_);
  if (!content) {
    templates_.clear();
    // A file that is there but cannot be read (its permissions, say) still
    // holds the operator's templates: keep it from the next save too.
    std::error_code ec;
    damaged_ = std::filesystem::symlink_status(storage::toPath(storePath_), ec).type() !=
                   std::filesystem::file_type::not_found &&
               !ec;
    return;
  }
  auto parsed = json::decode<std::vector<Template>>(*content);
  if (!parsed) {
    templates_.clear();
    // An empty file holds nothing worth keeping; anything else that fails to
    // read is set aside before the next save replaces it.
    damaged_ = !content->empty();
    return;
  }
  templates_ = std::move(*parsed);
}

void TemplateService::setDamagedFileAside() {
  if (!damaged_) return;
  (void)storage::setAside(storePath_, clock_.nowUnixSeconds());  // the save goes on either way
  damaged_ = false;
}

std::string TemplateService::backgroundsDir() const {
  if (storePath_.empty()) return "";
  return storage::fromPath(storage::toPath(storePath_).parent_path() / "backgrounds");
}

bool TemplateService::pictureIsKept(const std::string& name) const {
  if (!background::isPictureName(name) || backgroundsDir().empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(storage::toPath(backgroundsDir()) / storage::toPath(name), ec);
}

// Called under the store's file lock, right after the store was written:
// templates_ is the store as it now is on disk, whatever another copy of the
// program saved before, so a picture that a template of that copy uses is
// never taken for unused.
void TemplateService::removeUnusedPictures(const std::string& dropped) {
  const std::string dir = backgroundsDir();
  if (dir.empty()) return;
  auto used = [&](const std::string& name) {
    return std::any_of(templates_.begin(), templates_.end(),
                       [&](const Template& t) { return t.backgroundImage == name; });
  };
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(storage::toPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = storage::fromPath(it->path().filename());
    if (!background::isPictureName(name) || used(name)) continue;
    // A picture chosen in an editor (of this copy or another) that has not
    // been saved yet is in no template either: only the one this save let
    // go of, and those left unsaved for a day, go.
    std::error_code timeError;
    const bool stale = now - fs::last_write_time(it->path(), timeError) > kUnsavedPictureLifetime;
    if (name == dropped || (!timeError && stale)) {
      std::error_code removeError;
      fs::remove(it->path(), removeError);  // a leftover file harms nothing
    }
  }
}

Result<void> TemplateService::persist(bool lockHeld) {
  if (storePath_.empty()) return fail("无法确定存储目录");
  std::string dir = storage::fromPath(storage::toPath(storePath_).parent_path());
  auto cannotSave = [&dir](const std::string& error) {
    if (!storage::canCreateFilesIn(dir)) return fail(storage::unwritableDataFolder("模板", dir));
    return fail(error);
  };
  if (auto r = storage::makeDirectories(dir); !r) return cannotSave(r.error());
  std::string content;
  try {
    content = json::encode(templates_, json::Layout::Indented);
  } catch (const json::EncodeError& e) {
    return fail(e.what());
  }
  setDamagedFileAside();
  if (lockHeld) storage::removeLeftoverTemporaries(storePath_);
  if (auto r = storage::writeFileAtomically(storePath_, content); !r) return cannotSave(r.error());
  return {};
}

Result<std::vector<Template>> TemplateService::ListTemplates() {
  std::lock_guard lock(mu_);
  StoreFileLock fileLock(storePath_, false);
  load();
  std::vector<Template> sorted = templates_;
  std::sort(sorted.begin(), sorted.end(),
            [](const Template& a, const Template& b) { return a.updatedAt > b.updatedAt; });
  return sorted;
}

Result<Template> TemplateService::NewTemplate() {
  Template t;
  t.id = std::to_string(clock_.nowUnixNanos());
  t.name = "新模板";
  t.paperWidth = 210;
  t.paperHeight = 297;
  t.fields = std::vector<TemplateField>{};
  t.updatedAt = clock_.nowUnixSeconds();
  return t;
}

Template TemplateService::normalise(Template t) const {
  if (t.name.empty()) t.name = "未命名模板";
  if (!(t.paperWidth > 0)) t.paperWidth = 210;
  if (!(t.paperHeight > 0)) t.paperHeight = 297;
  t.updatedAt = clock_.nowUnixSeconds();
  if (t.id.empty()) t.id = std::to_string(clock_.nowUnixNanos());
  if (t.fields) {
    auto& fields = *t.fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      auto& f = fields[i];
      if (f.id.empty()) f.id = "f" + std::to_string(clock_.nowUnixNanos()) + "-" + std::to_string(i);
      if (!(f.fontSize > 0)) f.fontSize = 16;
      if (f.color.empty()) f.color = "#000000";
      if (f.align.empty()) f.align = "left";
    }
  }
  return t;
}

Result<Template> TemplateService::SaveTemplate(const Template& tpl) {
  std::lock_guard lock(mu_);
  // A save always writes, so make the folder now and hold the file lock from
  // the read to the write.
  if (!storePath_.empty()) {
    (void)storage::makeDirectories(storage::fromPath(storage::toPath(storePath_).parent_path()));
  }
  StoreFileLock fileLock(storePath_, true);
  load();
  Template t = normalise(tpl);
  // Another copy of the program may have replaced this template's picture
  // (and removed the old one) since the editor opened it.
  if (!t.backgroundImage.empty() && !pictureIsKept(t.backgroundImage))
    return fail("背景图（" + t.backgroundImage + "）已不存在，请重新选择背景图");
  auto it = std::find_if(templates_.begin(), templates_.end(), [&](const Template& x) { return x.id == t.id; });
  std::string replacedPicture;
  if (it != templates_.end()) {
    if (it->backgroundImage != t.backgroundImage) replacedPicture = it->backgroundImage;
    *it = t;
  } else {
    templates_.push_back(t);
  }
  if (auto r = persist(fileLock.held()); !r) return Error{r.error()};
  removeUnusedPictures(replacedPicture);
  return t;
}

Result<void> TemplateService::DeleteTemplate(const std::string& id) {
  std::lock_guard lock(mu_);
  // A delete may write, so it takes the file lock even on a store that no copy
  // has saved yet (one copied in by hand has no lock file beside it).
  StoreFileLock fileLock(storePath_, true);
  load();
  auto it = std::find_if(templates_.begin(), templates_.end(), [&](const Template& x) { return x.id == id; });
  if (it == templates_.end()) return {};
  std::string picture = it->backgroundImage;
  templates_.erase(it);
  if (auto r = persist(fileLock.held()); !r) return r;
  removeUnusedPictures(picture);
  return {};
}

Result<std::optional<BackgroundImage>> TemplateService::ChooseBackgroundImage() {
  ports::OpenFileOptions options;
  options.filters = {{"图片（PNG、JPEG）", "*.png;*.jpg;*.jpeg"}};
  options.startFolder = pictureFolder_.get();
  auto chosen = dialogs_.openFileDialog(options);
  if (chosen) pictureFolder_.remember(*chosen);
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<BackgroundImage>{};
  auto picture = background::takeIn(*chosen);
  if (!picture) return fail(picture.error());
  std::string dir = backgroundsDir();
  if (dir.empty()) return fail("无法确定存储目录");
  // The picture's own file name is ours, not one the operator would know.
  auto cannotSave = [this](const std::string& error) {
    const std::string data = storage::fromPath(storage::toPath(storePath_).parent_path());
    if (!storage::canCreateFilesIn(backgroundsDir())) return fail(storage::unwritableDataFolder("背景图", data));
    return fail("无法保存背景图：" + error);
  };
  if (auto r = storage::makeDirectories(dir); !r) return cannotSave(r.error());
  std::string name = "bg-" + std::to_string(clock_.nowUnixNanos()) + picture->extension;
  auto written =
      storage::writeFileAtomically(storage::fromPath(storage::toPath(dir) / storage::toPath(name)), picture->bytes);
  if (!written) return cannotSave(written.error());
  return std::optional<BackgroundImage>(BackgroundImage{name, background::dataUrl(*picture)});
}

Result<std::string> TemplateService::GetBackgroundImage(const std::string& name) {
  std::string dir = backgroundsDir();
  if (!background::isPictureName(name) || dir.empty()) return fail("背景图不存在（" + name + "）");
  auto picture = background::readKept(storage::fromPath(storage::toPath(dir) / storage::toPath(name)), name);
  if (!picture) return fail(picture.error());
  return background::dataUrl(*picture);
}

}  // namespace cp
