// What the local cloud's service, containers and databases share: the
// store, the asset copies and who reads them, where the fault plan lies, and
// the service threads.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cloud/local/asset_files.h"
#include "cloud/local/asset_readers.h"
#include "cloud/local/fault_plan.h"
#include "cloud/local/local_cloud.h"
#include "cloud/local/service_threads.h"
#include "cloud/local/store.h"

namespace ck::cloud::local {

class LocalBackend {
 public:
  explicit LocalBackend(LocalCloudOptions options)
      : faultPlanPath_(std::move(options.faultPlanPath)),
        files_(*options.files),
        store_(std::move(options.storeDirectory), files_, options.mappedStoreBytes),
        assets_(store_.assetDirectory(), files_),
        assetReaders_(store_.directory() + "/assets.lock", files_),
        threads_(*options.threadStarter) {}

  Store& store() { return store_; }
  const AssetFiles& assets() const { return assets_; }
  const AssetReaders& assetReaders() const { return assetReaders_; }
  FaultPlan faultPlan() const { return FaultPlan::load(faultPlanPath_, files_); }
  ServiceThreads& threads() { return threads_; }
  // Whether this process has looked for copies that no record refers to.
  bool unreferencedCopiesSwept() const { return unreferencedCopiesSwept_; }
  void markUnreferencedCopiesSwept() { unreferencedCopiesSwept_ = true; }

 private:
  const std::optional<std::string> faultPlanPath_;
  FileSystem& files_;
  Store store_;
  AssetFiles assets_;
  AssetReaders assetReaders_;
  std::atomic<bool> unreferencedCopiesSwept_ = false;
  // Last, so that running operations end before the store goes.
  ServiceThreads threads_;
};

}  // namespace ck::cloud::local
