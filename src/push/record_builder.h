// Building a record from a name and a map of item fields.
#pragma once

#include <optional>
#include <string>

#include "base/value.h"
#include "cloud/record.h"

namespace ck {

// A record of `type` named `name` in `zone`, holding every field of `fields`
// that converts (see recordFieldValue); nothing when `name` is empty.
// `fields` is consumed so that large texts move into the record.
std::optional<cloud::Record> buildRecord(const std::string& type, const std::string& name,
                                         Map fields, const cloud::ZoneID& zone);

}  // namespace ck
