// The embedded local cloud: a persistent private database in a directory
// that several helper processes may share, with an optional fault plan.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/file_system.h"
#include "base/platform.h"
#include "base/thread_starter.h"
#include "cloud/cloud_choice.h"
#include "cloud/cloud_service.h"

namespace ck::cloud::local {

struct LocalCloudOptions {
  // Holds the database and the asset copies; created on first use, private
  // to this user (refused when another user owns it or can write it).
  std::string storeDirectory;
  // A JSON fault plan, read afresh at the start of every operation.
  std::optional<std::string> faultPlanPath;
  // Starts the service threads; must outlive the service.
  ThreadStarter* threadStarter = &systemThreadStarter();
  // Writes and removes the asset copies; must outlive the service.
  FileSystem* files = &systemFileSystem();
  // Above 0, the database is read through a memory map of up to this many
  // bytes: faster for a long-lived process, but a damaged or truncated file
  // then ends the process with a bus error rather than an error value, so
  // the helper leaves it off.
  int64_t mappedStoreBytes = 0;
};

// From CORVANTIS_ICLOUD_LOCAL_STORE (else "corvantis-local-cloud" in the
// per-user data directory, else "corvantis-local-cloud-<uid>" in the
// temporary directory) and CORVANTIS_ICLOUD_LOCAL_FAULTS.
LocalCloudOptions localCloudOptions(Platform& platform);

// Destroying the service waits for the operations still running.
std::unique_ptr<CloudService> makeLocalCloudService(LocalCloudOptions options);

// The maker of the backends' table: the local cloud of localCloudOptions().
// It keeps nothing in `places`: its store has a variable of its own.
std::unique_ptr<CloudService> openLocalCloud(Platform& platform, const CloudPlaces& places);

}  // namespace ck::cloud::local
