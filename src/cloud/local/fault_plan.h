// Failures and latency that a test or a host developer asks the local cloud
// to inject, read from a JSON file at the start of every operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "cloud/error.h"

namespace ck::cloud::local {

enum class FaultOp { kAccountStatus, kSaveZone, kDeleteZone, kFetchChanges, kModify };

struct FaultRule {
  FaultOp op = FaultOp::kModify;
  std::optional<std::string> record;  // narrows `error` and `assetMissing` to one record
  std::optional<Error> error;         // none: the rule fails nothing
  bool moreComing = false;
  bool assetMissing = false;
  std::chrono::milliseconds delay{0};
  // Only local-cloud-server acts on these two: instead of an answer, a bare
  // HTTP status with no error body, or an answer cut off part way.
  std::optional<int> httpStatus;
  bool dropConnection = false;
};

class FaultPlan {
 public:
  // Longest latency one operation is given, whatever the rules add up to.
  static constexpr std::chrono::milliseconds kMaxDelay{std::chrono::minutes(10)};

  // The plan in the file at `path`; an empty plan when there is no path or
  // the file is not a regular file of at most 1 MiB, or cannot be read or
  // parsed. Read through `files`.
  static FaultPlan load(const std::optional<std::string>& path,
                        FileSystem& files = systemFileSystem());

  std::optional<int64_t> accountStatus() const { return accountStatus_; }
  // Added latency of every rule of `op`, record rules included, at most kMaxDelay.
  std::chrono::milliseconds delay(FaultOp op) const;
  // The first error of a rule of `op` that names no record.
  const Error* operationError(FaultOp op) const;
  // The first error of a rule of `op` that names `record`.
  const Error* recordError(FaultOp op, const std::string& record) const;
  // The first rule of `op` that names no record and asks for a bare HTTP
  // status or a dropped connection.
  const FaultRule* transportFault(FaultOp op) const;
  bool moreComing() const;
  bool assetMissing(const std::string& record) const;

 private:
  std::vector<FaultRule> rules_;
  std::optional<int64_t> accountStatus_;
};

}  // namespace ck::cloud::local
