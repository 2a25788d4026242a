/*
 * Hands out a page's records in order while the asset downloads of later entries run ahead on the
 * transfer pool. The constructor lists the entries that have something to download and fills a
 * window of futures keyed by entry index; take() drops the futures it passes over, refills the
 * window and returns one result. Pool tasks read the entries, zone and place but never the window,
 * so it needs no lock.
 */
#include "cloud/web/page_downloads.h"

#include "cloud/web/record_from_wire.h"

namespace ck::cloud::web {
namespace {

// Whether `entry` is a record with a field whose asset can be downloaded.
bool hasDownloads(const Value& entry) {
  if (!entry.isMap()) return false;
  const Map& wire = entry.asMap();
  if (const Value* deleted = wire.find("deleted"); deleted && deleted->isTrueFlag()) return false;
  const Value* fields = wire.find("fields");
  if (!fields || !fields->isMap()) return false;
  for (const auto& [name, field] : fields->asMap()) {
    const Value* value = field.isMap() ? field.asMap().find("value") : nullptr;
    if (value && value->isMap() && DownloadedAssets::downloadURLOf(value->asMap())) return true;
  }
  return false;
}

FetchedRecord fetchRecord(const Value& entry, const ZoneID& zone, const DownloadPlace& place) {
  auto files =
      std::make_unique<DownloadedAssets>(place.session, place.temporaryDirectory, place.claims);
  Result<Record> record =
      recordFromWire(entry.asMap(), zone, [&](const Map& asset) { return files->download(asset); });
  return FetchedRecord{std::move(files), std::move(record)};
}

}  // namespace

PageDownloads::PageDownloads(const List& entries, const ZoneID& zone, DownloadPlace place,
                             TransferPool& transfers)
    : entries_(entries), zone_(zone), place_(std::move(place)), transfers_(transfers) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (hasDownloads(entries[i])) withDownloads_.push_back(i);
  topUp();
}

PageDownloads::~PageDownloads() {
  // A running download uses this page's entries and its place.
  for (auto& [index, download] : started_) download.wait();
}

void PageDownloads::topUp() {
  // A finished download counts against the window until it is taken. With a pool of 3 and
  // downloads at entries 0, 2, 5 and 7, the first three start and 7 waits for a slot.
  while (nextToStart_ < withDownloads_.size() && started_.size() < transfers_.size()) {
    size_t index = withDownloads_[nextToStart_++];
    started_.emplace(index, transfers_.start<FetchedRecord>([this, index] {
      return fetchRecord(entries_[index], zone_, place_);
    }));
  }
}

FetchedRecord PageDownloads::take(size_t index) {
  while (!started_.empty() && started_.begin()->first < index) {
    // The future of a packaged_task does not block when destroyed, so erasing it without this wait
    // would leave a task using members that the destructor no longer knows to wait for.
    started_.begin()->second.wait();
    started_.erase(started_.begin());
  }
  topUp();
  auto found = started_.find(index);
  // An entry that was not started ahead, such as one without assets, is read on this thread.
  if (found == started_.end()) return fetchRecord(entries_[index], zone_, place_);
  FetchedRecord fetched = found->second.get();
  started_.erase(found);
  topUp();
  return fetched;
}

}  // namespace ck::cloud::web
