#pragma once
// A picture per record (a photo on a training certificate): a column of the
// workbook names a file, relative to the folder the operator chose on the
// print page, or by an absolute path. Each is checked as the picture of the
// pre-printed sheet is (a regular file, PNG or JPEG by its signature, at most
// 20 MB and 50 million pixels, decoding whole), scaled down to what its box
// needs at 300 dpi, and handed to the page as a data: URL, a job's records in
// one call. A relative name never reaches outside the chosen folder.

#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "image/picture.h"
#include "services/ports/file_dialogs.h"

namespace cp {

struct RecordPictureRequest {
  std::vector<std::string> names;  // as the records give them, each once
  double widthMm = 0;              // the box the pictures are drawn in
  double heightMm = 0;
  // "cover": the box filled and the rest cut; anything else: the whole picture inside the box.
  std::string fit;
  // Only whether each can be read (a regular file, a picture's signature and
  // header within the limits), without decoding: the check before printing.
  bool checkOnly = false;
};

constexpr auto jsonFields(json::Tag<RecordPictureRequest>) {
  using R = RecordPictureRequest;
  return std::tuple{json::field("names", &R::names), json::field("widthMm", &R::widthMm),
                    json::field("heightMm", &R::heightMm), json::optionalField("fit", &R::fit),
                    json::optionalField("checkOnly", &R::checkOnly)};
}

// One name's picture, or why there is none (the operator's message).
struct RecordPicture {
  std::string name;
  std::string dataUrl;
  std::string error;
};

constexpr auto jsonFields(json::Tag<RecordPicture>) {
  using R = RecordPicture;
  return std::tuple{json::field("name", &R::name), json::optionalField("dataUrl", &R::dataUrl),
                    json::optionalField("error", &R::error)};
}

namespace record_pictures {

// The most names one call takes: a reply of a few megabytes at most.
inline constexpr size_t kMaxNames = 400;
inline constexpr double kDpi = 300;

// The file a name stands for: an absolute path as it is; a relative one
// inside folder, refused when it would leave it ("..") or when no folder is
// chosen. The error is the operator's message.
Result<std::string> resolve(const std::string& folder, const std::string& name);

// The pixel size a picture of size is given for a box of boxMm at 300 dpi:
// its own when it is no larger than the box needs, else scaled down to just
// cover the box (cover) or fit inside it.
image::Size neededSize(image::Size size, double widthMm, double heightMm, bool cover);

// The picture at path, checked and scaled for the box, in its own format.
Result<std::string> loadDataUrl(const std::string& path, double widthMm, double heightMm, bool cover);

// The checks that need no decoding: a regular file, at most 20 MB, PNG or
// JPEG by its header, at most 50 million pixels.
Result<void> check(const std::string& path);

}  // namespace record_pictures

class RecordPictures {
 public:
  explicit RecordPictures(ports::FileDialogs& dialogs) : dialogs_(dialogs) {}

  // Asks the operator for the folder of the pictures: the folder the chosen
  // picture lies in. Returns it, or "" when cancelled (the folder stays).
  Result<std::string> ChoosePictureFolder();

  // The folder relative names are read from, as the operator chose it on the
  // print page ("" for none); kept for the program's run.
  void setFolder(std::string folder);
  std::string folder() const;

  Result<std::vector<RecordPicture>> LoadRecordPictures(const RecordPictureRequest& request);

 private:
  ports::FileDialogs& dialogs_;
  mutable std::mutex mutex_;
  std::string folder_;
};

}  // namespace cp
