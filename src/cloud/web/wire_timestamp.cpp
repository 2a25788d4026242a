#include "cloud/web/wire_timestamp.h"

#include <cmath>

namespace ck::cloud::web {

std::optional<int64_t> wireMilliseconds(Date date) {
  // Seconds times 1000 is rarely exact (1.001 s gives 1000.999...), so the
  // product is rounded, never truncated.
  double milliseconds = std::round(date.secondsSince1970 * 1000);
  if (!std::isfinite(milliseconds) || milliseconds < -0x1p63 || milliseconds >= 0x1p63)
    return std::nullopt;
  return static_cast<int64_t>(milliseconds);
}

Date dateFromWireMilliseconds(int64_t milliseconds) {
  return Date{static_cast<double>(milliseconds) / 1000};
}

}  // namespace ck::cloud::web
