#pragma once
#include <chrono>
#include <cstdint>

namespace cp {

// Source of the time for stored timestamps and clock-made identifiers;
// tests give their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowUnixNanos() const = 0;
  std::int64_t nowUnixSeconds() const { return nowUnixNanos() / 1'000'000'000; }
};

class SystemClock final : public Clock {
 public:
  std::int64_t nowUnixNanos() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace cp
