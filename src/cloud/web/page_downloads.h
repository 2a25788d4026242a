// The records of one changes/zone page, their asset files downloaded ahead
// of delivery, several at once: as soon as the page is read, the downloads
// of up to the pool's size of its records start, and each record taken
// makes room for the next. Records are taken, and so handed on, in the
// page's order; at most that many records' downloads run or wait to be
// taken at once.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/temporary_file_claims.h"
#include "cloud/web/downloaded_assets.h"
#include "cloud/web/transfer_pool.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

// Where a fetch's downloads go (see DownloadedAssets).
struct DownloadPlace {
  WebSession& session;
  std::string temporaryDirectory;
  TemporaryFileClaims* claims = nullptr;
};

// A record read from the wire, and the files its assets were downloaded
// into, kept until this goes.
struct FetchedRecord {
  std::unique_ptr<DownloadedAssets> files;
  Result<Record> record;
};

class PageDownloads {
 public:
  // `entries` (the page's records) must outlive this.
  PageDownloads(const List& entries, const ZoneID& zone, DownloadPlace place,
                TransferPool& transfers);
  // Waits for the downloads still running and removes their files.
  ~PageDownloads();
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

  // The record of the entry at `index`, read with its assets downloaded.
  // Entries are taken in increasing order; the downloads of any skipped
  // are let go.
  FetchedRecord take(size_t index);

 private:
  // Starts downloads until the window is full or none is left to start.
  void topUp();

  const List& entries_;
  const ZoneID zone_;
  const DownloadPlace place_;
  TransferPool& transfers_;
  std::vector<size_t> withDownloads_;  // the entries holding an asset to download
  size_t nextToStart_ = 0;             // into withDownloads_
  std::map<size_t, std::future<FetchedRecord>> started_;  // by entry, not yet taken
};

}  // namespace ck::cloud::web
