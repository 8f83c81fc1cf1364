/*
 * Reads only the header to learn the format, then decodes the whole bytes with the PNG or JPEG
 * decoder it names.
 */
#include "image/codecs.h"

namespace cp::image {

Result<Decoded> decode(std::string_view bytes, bool keepPixels, Size target) {
  auto header = readHeader(bytes);
  if (!header) return Error{header.error()};
  return header->format == Format::Png ? detail::decodePng(bytes, keepPixels, target)
                                       : detail::decodeJpeg(bytes, keepPixels, target);
}

}  // namespace cp::image
