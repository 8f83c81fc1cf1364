/*
 * Scales a picture down with a box filter as its rows arrive. The constructor fixes how many
 * source columns fall in each target column. row adds every source row into per-column sums and
 * maps it to a target row, and flush turns the finished sums into averages. Rows must come top to
 * bottom, each once, before take.
 */
#include <algorithm>

#include "image/rows.h"

namespace cp::image::detail {

BoxScaler::BoxScaler(Size source, int channels, Size target) : source_(source), channels_(channels) {
  out_.size = {std::clamp<std::uint32_t>(target.width, 1, source.width),
               std::clamp<std::uint32_t>(target.height, 1, source.height)};
  out_.channels = channels;
  out_.pixels.resize(out_.size.pixels() * static_cast<std::uint64_t>(channels));
  // Example: 5 source columns into 2 give rest 2, 4, then 6 (column 0 closes at width 3), then 3,
  // then 5, so the widths are 3 and 2.
  columnWidth_.assign(out_.size.width, 0);
  // Source column x falls in target column x * tw / sw, counted without a
  // division for each of them.
  std::uint64_t rest = 0;
  std::uint32_t column = 0;
  for (std::uint32_t x = 0; x < source.width; ++x) {
    ++columnWidth_[column];
    rest += out_.size.width;
    if (rest >= source.width) {
      rest -= source.width;
      ++column;
    }
  }
  sums_.assign(static_cast<size_t>(out_.size.width) * static_cast<size_t>(channels), 0);
}

void BoxScaler::row(const unsigned char* pixels) {
  // Rows past the picture's height are ignored.
  if (sourceRow_ >= source_.height) return;
  // Example: 5 rows into 2 map rows 0 to 2 to target 0 and rows 3 to 4 to target 1.
  const auto target = static_cast<std::uint32_t>(std::uint64_t{sourceRow_} * out_.size.height / source_.height);
  if (target != targetRow_ && rowsGathered_ > 0) flush();
  targetRow_ = target;
  const auto c = static_cast<size_t>(channels_);
  std::uint64_t* sum = sums_.data();
  for (std::uint32_t column = 0; column < out_.size.width; ++column, sum += c) {
    for (std::uint32_t n = columnWidth_[column]; n > 0; --n, pixels += c)
      for (size_t k = 0; k < c; ++k) sum[k] += pixels[k];
  }
  ++rowsGathered_;
  // The last source row closes the last target row, since no later row arrives to trigger it.
  if (++sourceRow_ == source_.height) flush();
}

void BoxScaler::flush() {
  const auto c = static_cast<size_t>(channels_);
  unsigned char* out = out_.pixels.data() + static_cast<size_t>(targetRow_) * out_.size.width * c;
  for (std::uint32_t column = 0; column < out_.size.width; ++column) {
    // Adding half of n rounds to the nearest value. For example, sum 5 over n 2 gives 3.
    const std::uint64_t n = std::uint64_t{columnWidth_[column]} * rowsGathered_;
    for (size_t k = 0; k < c; ++k) {
      std::uint64_t& sum = sums_[column * c + k];
      *out++ = static_cast<unsigned char>((sum + n / 2) / n);
      sum = 0;
    }
  }
  rowsGathered_ = 0;
}

Bitmap BoxScaler::take() { return std::move(out_); }

}  // namespace cp::image::detail
