// Where a changes/zone answer leaves off, read from its text ahead of the
// full parse, so that the next page can be asked for while this one is read.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ck::cloud::web {

struct PageMark {
  std::string syncToken;
  bool moreComing = false;
};

// Reads one answer at a time; keeps its buffers for the next.
class PageMarkReader {
 public:
  PageMarkReader();
  ~PageMarkReader();
  PageMarkReader(const PageMarkReader&) = delete;
  PageMarkReader& operator=(const PageMarkReader&) = delete;

  // The syncToken and moreComing of the one zone of `body`
  // ({"zones": [{..., "syncToken": "...", "moreComing": true}]}), or nothing
  // when the text does not show them plainly. Only a hint: the full parse
  // decides what the answer says.
  std::optional<PageMark> read(const std::string& body);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ck::cloud::web
