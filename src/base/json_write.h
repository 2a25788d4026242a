// Compact JSON text of a message, as one output line carries it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace ck {

// The compact JSON text of `message`, or nothing when it holds what JSON
// cannot express: a non-finite number, invalid UTF-8, or a kind that only the
// JSON-safe conversion knows how to drop (bytes, dates, platform objects).
std::optional<std::string> writeJson(const Map& message);

// Receives the text of a line in order, piece by piece; false asks for
// nothing more of this line (the output failed).
using JsonSink = std::function<bool(std::string_view)>;

// Hands the text of `message` and a closing line feed to `sink`; a small
// message arrives as one piece, a long one in pieces that point into its
// strings wherever no escape is needed; once the sink has said false it gets
// no further piece. Returns false, having handed over nothing, when writeJson
// would give nothing.
bool writeJsonLine(const Map& message, const JsonSink& sink);

}  // namespace ck
