#pragma once
// Where a decoder puts the rows it decodes. Inside the image library only.

#include <cstdint>
#include <vector>

#include "image/picture.h"

namespace cp::image::detail {

class RowSink {
 public:
  virtual ~RowSink() = default;
  // One row of the picture, top to bottom, in the channels the sink was made for.
  virtual void row(const unsigned char* pixels) = 0;
};

// Checks only: the rows are decoded, and dropped.
class DiscardRows final : public RowSink {
 public:
  void row(const unsigned char*) override {}
};

// Scales down as the rows arrive: each target pixel is the mean of the
// source pixels it covers (a box filter), so a picture many times larger than
// the target costs the target's memory and one row, never its own.
class BoxScaler final : public RowSink {
 public:
  // target is clamped to source in each direction.
  BoxScaler(Size source, int channels, Size target);
  void row(const unsigned char* pixels) override;
  // The scaled picture once every source row has arrived.
  Bitmap take();

 private:
  void flush();

  Size source_;
  int channels_;
  Bitmap out_;
  std::vector<std::uint32_t> columnWidth_;  // source columns each target column covers
  std::vector<std::uint64_t> sums_;         // the target row being gathered
  std::uint32_t sourceRow_ = 0;
  std::uint32_t targetRow_ = 0;
  std::uint32_t rowsGathered_ = 0;
};

}  // namespace cp::image::detail
