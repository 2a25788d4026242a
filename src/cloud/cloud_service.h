// The cloud service as the commands see it: a container per identifier, its
// account status and its private database. Backends implement these
// interfaces: the embedded local cloud, and the scriptable test double.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/error.h"
#include "cloud/operations.h"
#include "cloud/record.h"

namespace ck::cloud {

// Account states as the service numbers them.
enum AccountStatus : int64_t {
  kCouldNotDetermine = 0,
  kAvailable = 1,
  kRestricted = 2,
  kNoAccount = 3,
  kTemporarilyUnavailable = 4,
};

using ZoneCompletion = std::function<void(std::optional<ZoneID>, std::optional<Error>)>;

class Database {
 public:
  virtual ~Database() = default;
  // Completion: the saved zone on success, else an error.
  virtual void saveZone(const ZoneID& zone, ZoneCompletion done) = 0;
  // Completion: the deleted zone's identifier on success, else an error.
  virtual void deleteZone(const ZoneID& zone, ZoneCompletion done) = 0;
  // Starts the operation; its callbacks follow on a service thread.
  virtual void add(std::shared_ptr<FetchZoneChangesOperation> op) = 0;
  virtual void add(std::shared_ptr<ModifyRecordsOperation> op) = 0;
};

class Container {
 public:
  virtual ~Container() = default;
  virtual const std::string& identifier() const = 0;
  // Completion called once: a status (see AccountStatus) or an error.
  virtual void accountStatus(std::function<void(int64_t status, std::optional<Error>)> done) = 0;
  // Where the user can sign in, when the last account-status check found no
  // signed-in user and the service named such a place (the web backend);
  // nothing otherwise.
  virtual std::optional<std::string> signInURL() const { return std::nullopt; }
  virtual std::shared_ptr<Database> privateCloudDatabase() = 0;
};

class CloudService {
 public:
  virtual ~CloudService() = default;
  virtual std::shared_ptr<Container> containerWithIdentifier(const std::string& identifier) = 0;
};

}  // namespace ck::cloud
