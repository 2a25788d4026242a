// The service's limits that every backend enforces alike, the measure they
// are taken with, and the error a request over one of them gets.
#pragma once

#include <cstddef>
#include <string_view>

#include "cloud/error.h"
#include "cloud/record.h"

namespace ck::cloud {

// Most records and deletions one modify may carry.
inline constexpr size_t kMaxItemsPerModify = 400;

// Largest size of a record's fields other than assets.
inline constexpr size_t kMaxRecordBytes = 1 << 20;

// What a number, a flag or a date counts against kMaxRecordBytes, whatever
// its value.
inline constexpr size_t kFixedValueBytes = 8;

// A modify of `count` items, more than kMaxItemsPerModify.
Error tooManyItems(size_t count);

// Bytes the field counts against kMaxRecordBytes: its name and its value
// (texts and bytes by their length, numbers, flags and dates at
// kFixedValueBytes); an asset counts nothing, a cleared field its name only.
size_t fieldBytes(std::string_view name, const FieldValue* value);

// The bytes of every field `record` sets, by fieldBytes.
size_t nonAssetBytes(const Record& record);

// A record of `bytes` bytes of fields other than assets, more than
// kMaxRecordBytes: 27 (limitExceeded), for that record alone.
Error recordTooLarge(size_t bytes);

}  // namespace ck::cloud
