#include "cloud/web/page_mark.h"

#include <simdjson.h>

namespace ck::cloud::web {

struct PageMarkReader::Impl {
  simdjson::ondemand::parser parser;
};

PageMarkReader::PageMarkReader() : impl_(std::make_unique<Impl>()) {}
PageMarkReader::~PageMarkReader() = default;

std::optional<PageMark> PageMarkReader::read(const std::string& body) {
  // The parser reads a little past the end of its input: a body with room
  // there (the transport reserves it) is read in place, another one copied.
  std::optional<simdjson::padded_string> copy;
  simdjson::padded_string_view text(body.data(), body.size(), body.capacity());
  if (body.capacity() - body.size() < simdjson::SIMDJSON_PADDING) text = copy.emplace(body);
  simdjson::ondemand::document document;
  if (impl_->parser.iterate(text).get(document)) return std::nullopt;
  simdjson::ondemand::array zones;
  if (document["zones"].get_array().get(zones)) return std::nullopt;
  for (auto entry : zones) {
    simdjson::ondemand::object zone;
    if (entry.get_object().get(zone)) return std::nullopt;
    std::string_view token;
    bool moreComing = false;
    if (zone["syncToken"].get_string().get(token)) return std::nullopt;
    if (zone["moreComing"].get_bool().get(moreComing)) return std::nullopt;
    return PageMark{std::string(token), moreComing};
  }
  return std::nullopt;
}

}  // namespace ck::cloud::web
