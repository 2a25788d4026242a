// Request lines lose leading and trailing space separators (Unicode Zs) and tabs.
#pragma once

#include <string>

namespace ck {

// Trims `line` in place; `line` must be valid UTF-8.
void trimSpaceSeparatorsAndTabs(std::string& line);

}  // namespace ck
