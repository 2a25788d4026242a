// How deep a JSON text nests and how many items it holds, counted in one pass
// over the text before it is parsed: the parsed form of a text costs memory
// per item and the parser recursion per level, far more than the text itself,
// so a body built to blow up there is refused for the price of a scan.
#pragma once

#include <cstddef>
#include <string_view>

namespace ck::server {

struct JsonShapeLimits {
  size_t maxDepth;
  // Items: every array, object and member or element after the first of one;
  // a close count of the values the text holds.
  size_t maxItems;
};

enum class JsonShapeFault { kNone, kTooDeep, kTooManyItems };

// The first limit `text` passes. Strings are skipped; anything else in the
// text is left for the parser to judge.
JsonShapeFault jsonShapeFault(std::string_view text, const JsonShapeLimits& limits);

}  // namespace ck::server
