// A backend's service keeps one container per identifier: callers naming the
// same one, from any thread, share it (and what it learned), and the service's
// end runs while the containers still exist.
#include "cloud/container_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ck::cloud {
namespace {

class CountedContainer final : public Container {
 public:
  // The list is held by reference and written to by the destructor, so each test declares it
  // before the service and the containers.
  CountedContainer(std::string identifier, std::vector<std::string>& events)
      : identifier_(std::move(identifier)), events_(events) {}
  ~CountedContainer() override { events_.push_back("gone " + identifier_); }

  const std::string& identifier() const override { return identifier_; }
  // Never calls its handler; these tests ask a container for nothing but its identity.
  void accountStatus(std::function<void(int64_t, std::optional<Error>)>) override {}
  std::shared_ptr<Database> privateCloudDatabase() override { return nullptr; }

 private:
  const std::string identifier_;
  std::vector<std::string>& events_;
};

TEST(ContainerCache, OneContainerPerIdentifierMadeOnceFromAnyThread) {
  // Atomic because the factory may run on any of the eight threads below.
  std::atomic<int> made{0};
  std::vector<std::string> events;
  auto service = makeContainerCache(
      [&](const std::string& identifier) {
        ++made;
        return std::make_shared<CountedContainer>(identifier, events);
      },
      [] {});
  // Sized in advance, so each thread writes a slot of its own without a lock; the slots are read
  // only after the joins.
  std::vector<std::shared_ptr<Container>> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = service->containerWithIdentifier("iCloud.a"); });
  for (std::thread& t : threads) t.join();
  for (const auto& container : seen) EXPECT_EQ(container, seen.front());
  EXPECT_EQ(made, 1);

  auto other = service->containerWithIdentifier("iCloud.b");
  EXPECT_NE(other, seen.front());
  EXPECT_EQ(other->identifier(), "iCloud.b");
  // Asking again makes nothing new: the count stays at 2, one for each identifier.
  EXPECT_EQ(service->containerWithIdentifier("iCloud.b"), other);
  EXPECT_EQ(made, 2);
}

TEST(ContainerCache, TheEndRunsBeforeTheContainersGo) {
  std::vector<std::string> events;
  auto service = makeContainerCache(
      [&](const std::string& identifier) {
        return std::make_shared<CountedContainer>(identifier, events);
      },
      [&] { events.push_back("end"); });
  // The returned pointer is dropped at once, so only the service can be keeping the container
  // alive.
  service->containerWithIdentifier("iCloud.a");
  EXPECT_TRUE(events.empty()) << "kept while the service lives";
  // Ends the service here, while the list can still be read. Containers released too early would
  // put "gone iCloud.a" before "end".
  service.reset();
  EXPECT_EQ(events, (std::vector<std::string>{"end", "gone iCloud.a"}));
}

}  // namespace
}  // namespace ck::cloud
