/*
 * Keeps a record's touched fields as a list searched from the front, with one entry per key.
 * Changing a known key keeps its position; a new key goes to the end.
 */
#include "cloud/record.h"

namespace ck::cloud {

std::optional<FieldValue>* Record::slot(const std::string& key) {
  for (auto& [k, v] : fields_)
    if (k == key) return &v;
  return nullptr;
}

void Record::set(const std::string& key, FieldValue value) {
  if (auto* s = slot(key)) {
    *s = std::move(value);
    return;
  }
  fields_.emplace_back(key, std::move(value));
}

void Record::clear(const std::string& key) {
  if (auto* s = slot(key)) {
    s->reset();
    return;
  }
  // Clearing an untouched key still adds an entry, so changes() reports it.
  fields_.emplace_back(key, std::nullopt);
}

const FieldValue* Record::get(const std::string& key) const {
  for (const auto& [k, v] : fields_)
    if (k == key) return v ? &*v : nullptr;
  return nullptr;
}

}  // namespace ck::cloud
