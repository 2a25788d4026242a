/*
 * Lends the parser returned last, or a new one when none is idle.
 */
#include "base/json_parser_pool.h"

namespace ck {

JsonParserPool::Lease JsonParserPool::borrow() {
  std::unique_ptr<JsonObjectParser> parser;
  {
    MutexLock lock(mutex_);
    if (!idle_.empty()) {
      parser = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // Built after the lock is released, so other threads need not wait for it.
  if (!parser) parser = std::make_unique<JsonObjectParser>();
  return Lease(*this, std::move(parser));
}

void JsonParserPool::giveBack(std::unique_ptr<JsonObjectParser> parser) {
  MutexLock lock(mutex_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(parser));
}

}  // namespace ck
