// A \uXXXX escape for half of a surrogate pair that has no other half (what
// JavaScript writes for a string cut inside an emoji) becomes \uFFFD, as raw
// invalid bytes become U+FFFD, instead of failing the whole line.
#pragma once

#include <string>

namespace ck {

// Rewrites each lone surrogate escape of the JSON text in place (both are six
// bytes); pairs and every other escape stay as they are.
void repairLoneSurrogateEscapes(std::string& json);

}  // namespace ck
