/*
 * Scans the whole view for a NUL before copying it.
 */
#include "base/system_path.h"

namespace ck {

std::optional<SystemPath> SystemPath::from(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return SystemPath(std::string(path));
}

}  // namespace ck
