// The one failure the local cloud's store throws: what went wrong, as a code
// that decides the service's error, and the context that the error's text
// names. The database, the asset copies and the field codec throw it; the
// service's error is made from it in one place (cloudError, local_errors.h).
#pragma once

#include <stdexcept>
#include <string>

namespace ck::cloud::local {

class StoreFailure : public std::runtime_error {
 public:
  enum class Code {
    kBusy,                   // another process held the store's lock past the busy timeout
    kCannotOpen,             // the store's directory or database cannot be opened or created
    kFailed,                 // any other failure of the database or the store's files
    kAssetSourceUnreadable,  // an upload is missing or not a readable regular file
    kAssetWriteFailed,       // the store's copy of an upload could not be written
    kDamagedData,            // stored bytes that the store did not write
  };

  StoreFailure(Code code, const std::string& context) : std::runtime_error(context), code_(code) {}

  Code code() const { return code_; }
  // What failed, and on what; what() gives the same text.
  std::string context() const { return what(); }
  // Whether the failure is one record's own (its upload, its stored fields)
  // rather than the store's: such a record fails alone.
  bool failsOneRecordOnly() const {
    return code_ == Code::kAssetSourceUnreadable || code_ == Code::kAssetWriteFailed ||
           code_ == Code::kDamagedData;
  }

 private:
  Code code_;
};

}  // namespace ck::cloud::local
