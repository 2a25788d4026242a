/*
 * Turns a name and a map of fields into a record of the given zone, refusing only an empty name.
 */
#include "push/record_builder.h"

#include "push/field_value.h"

namespace ck {

std::optional<cloud::Record> buildRecord(const std::string& type, const std::string& name,
                                         Map fields, const cloud::ZoneID& zone) {
  if (name.empty()) return std::nullopt;
  cloud::Record record(type, cloud::RecordID{name, zone});
  for (Map::Entry& entry : fields) {
    // A value that does not convert, such as null or a list, leaves its key unset and the other
    // fields still go in.
    if (auto value = recordFieldValue(std::move(entry.value)))
      record.set(entry.key, std::move(*value));
  }
  return record;
}

}  // namespace ck
