#pragma once
// The decoders behind image::decode. Inside the image library only.

#include "image/picture.h"
#include "image/rows.h"

namespace cp::image::detail {

Result<Decoded> decodePng(std::string_view bytes, bool keepPixels, Size target);
Result<Decoded> decodeJpeg(std::string_view bytes, bool keepPixels, Size target);

}  // namespace cp::image::detail
