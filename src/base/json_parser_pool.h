// JSON parsers lent out one request at a time, so that a server answering
// many bodies reuses their buffers instead of mapping fresh ones each time.
#pragma once

#include <memory>
#include <vector>

#include "base/json_parse.h"
#include "base/mutex.h"

namespace ck {

class JsonParserPool {
 public:
  // A parser for the lifetime of the lease; back to the pool after.
  class Lease {
   public:
    Lease(JsonParserPool& pool, std::unique_ptr<JsonObjectParser> parser)
        : pool_(pool), parser_(std::move(parser)) {}
    ~Lease() { pool_.giveBack(std::move(parser_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    JsonObjectParser& parser() { return *parser_; }

   private:
    JsonParserPool& pool_;
    std::unique_ptr<JsonObjectParser> parser_;
  };

  Lease borrow() EXCLUDES(mutex_);

 private:
  // Beyond this many idle parsers, a returned one is dropped with its buffers.
  static constexpr size_t kMaxIdle = 4;

  void giveBack(std::unique_ptr<JsonObjectParser> parser) EXCLUDES(mutex_);

  Mutex mutex_;
  std::vector<std::unique_ptr<JsonObjectParser>> idle_ GUARDED_BY(mutex_);
};

}  // namespace ck
