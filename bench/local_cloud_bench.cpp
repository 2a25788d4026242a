// Throughput of the local cloud on a zone of 10,000 notes of 2 KB: a full
// fetch and a modify of 400 records, beside a plain SQLite loop that writes
// and reads the same rows in one transaction with the same settings (the
// floor for this store). Also one 50 MB asset saved and fetched, with the
// growth of peak memory it caused.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "bench_notes.h"
#include "cloud/local/local_cloud.h"

namespace {

using namespace ck;
using namespace ck::bench;

// The floor: the same rows through SQLite directly, same journal and sync settings.
class PlainSqlite {
 public:
  // The table is created without IF NOT EXISTS, so `path` must not already hold a floor database.
  explicit PlainSqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) die("cannot open the floor database");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE notes (name BLOB PRIMARY KEY, title BLOB, content BLOB, updated INTEGER)");
  }
  // SQLite refuses to close a connection with unfinalized statements, so write and readAll
  // finalize theirs before they return.
  ~PlainSqlite() { sqlite3_close(db_); }

  // One transaction spans the whole range, so the cost of the synced commit is shared by `count`
  // rows. OR REPLACE lets the modify rounds write names that the first fill already stored.
  void write(int first, int count) {
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* stmt = prepare("INSERT OR REPLACE INTO notes VALUES (?1, ?2, ?3, ?4)");
    for (int i = first; i < first + count; ++i) {
      std::string name = noteName(i), title = "Note number " + std::to_string(i);
      std::string content = noteText(i);
      // The strings die at the end of each pass, but bindings outlive sqlite3_reset, so SQLite is
      // told to take its own copy.
      sqlite3_bind_blob(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(stmt, 2, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(stmt, 3, content.data(), static_cast<int>(content.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 4, int64_t{1'700'000'000'000} + i);
      if (sqlite3_step(stmt) != SQLITE_DONE) die("floor insert failed");
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec("COMMIT");
  }

  size_t readAll() {
    exec("BEGIN");
    sqlite3_stmt* stmt = prepare("SELECT name, title, content, updated FROM notes");
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // A column's bytes stay valid only until the next step. Copying them out also makes the
      // floor pay for handing rows over, not just for walking them.
      std::string name(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                       sqlite3_column_bytes(stmt, 0));
      std::string content(static_cast<const char*>(sqlite3_column_blob(stmt, 2)),
                          sqlite3_column_bytes(stmt, 2));
      bytes += content.size() + name.size();
    }
    sqlite3_finalize(stmt);
    exec("COMMIT");
    return bytes;
  }

 private:
  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      die(std::string("floor: ") + sqlite3_errmsg(db_));
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) die("floor prepare failed");
    return stmt;
  }
  sqlite3* db_ = nullptr;
};

// Turns seconds per run into records per second. The ratio is floor over local, so higher means a
// slower local cloud: 400 records in 0.02 s against 0.01 s is 20,000 against 40,000 per second,
// shown as 2.00x.
void row(const char* what, double localSeconds, double floorSeconds, int records) {
  double local = records / localSeconds, floor = records / floorSeconds;
  std::printf("%-28s %12.0f %12.0f %8.2fx\n", what, local, floor, floor / local);
}

// The clock covers only the save. The asset gets a zone of its own, so its record never enters the
// count that fetchAll takes of kZone.
void assetRoundTrip(Database& db, const std::string& work) {
  constexpr size_t kAssetBytes = size_t{50} << 20;
  std::string upload = work + "/upload.bin";
  {
    // Written in 1 MB pieces, 50 of them, so that making the file does not itself raise peak
    // memory by 50 MB. The block closes the stream, and so flushes it, before the save reads the
    // file.
    std::ofstream out(upload, std::ios::binary);
    std::string chunk(1 << 20, 'q');
    for (size_t done = 0; done < kAssetBytes; done += chunk.size()) out << chunk;
  }
  // Taken once the upload file is written, so its chunk buffer is already part of the earlier
  // peak.
  long rssBefore = peakRssKb();
  ZoneID assets{"BenchAssets"};
  saveZoneOrDie(db, assets);
  Record r("Note", RecordID{"big", assets});
  r.set("contentAsset", AssetUpload{upload});
  auto start = Clock::now();
  modifyOrDie(db, {r});
  double saveSeconds = seconds(Clock::now() - start);
  std::printf("50 MB asset save: %.3f s (%.0f MB/s); peak RSS %ld KB before, %ld KB after\n\n",
              saveSeconds, 50 / saveSeconds, rssBefore, peakRssKb());
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ck-bench-XXXXXX").string();
  // mkdtemp puts the directory's real name into `pattern` in place of the X's, so `pattern` is
  // usable as a path only after this call.
  if (!mkdtemp(pattern.data())) die("mkdtemp failed");
  std::string work = pattern;

  double fetchSeconds = 0, modifySeconds = 0;
  {
    // The service and database live in this block so that they are gone before the directory under
    // them is removed.
    auto service = local::makeLocalCloudService({work + "/store", std::nullopt});
    auto db = service->containerWithIdentifier("iCloud.bench")->privateCloudDatabase();
    saveZoneOrDie(*db, kZone);
    // First, while the process is small, so that a copy held in memory would show.
    assetRoundTrip(*db, work);
    for (int first = 0; first < kNotes; first += kBatch) {
      std::vector<Record> batch;
      for (int i = first; i < first + kBatch; ++i) batch.push_back(noteRecord(i));
      modifyOrDie(*db, std::move(batch));
    }
    // Each run builds a new operation with no change token, so every round reads the whole zone
    // again.
    fetchSeconds = median(kRounds, [&] {
      if (fetchAll(*db).first != kNotes) die("the fetch missed records");
    });
    int round = 0;
    modifySeconds = median(kRounds, [&] {
      std::vector<Record> batch;
      // Each round overwrites the next window of existing notes: 0 to 399, then 400 to 799, up to
      // 2799 after seven rounds. Building the batch is timed too, just as the floor's write makes
      // its names and texts inside the timed run.
      for (int i = 0; i < kBatch; ++i) batch.push_back(noteRecord((round * kBatch + i) % kNotes));
      ++round;
      modifyOrDie(*db, std::move(batch));
    });

    std::printf("zone of %d notes of %zu bytes; median of %d runs; records per second\n", kNotes,
                kNoteBytes, kRounds);
    double floorFetch = 0, floorModify = 0;
    {
      // The inner block closes the floor database before its directory is removed.
      PlainSqlite floor(work + "/floor.sqlite3");
      floor.write(0, kNotes);
      floorFetch = median(kRounds, [&] { floor.readAll(); });
      int floorRound = 0;
      // Steps through the same windows as the local cloud's rounds, so both sides replace the same
      // notes.
      floorModify = median(kRounds, [&] { floor.write((floorRound++ * kBatch) % kNotes, kBatch); });
    }
    std::printf("%-28s %12s %12s %9s\n", "", "local cloud", "plain SQLite", "ratio");
    row("full fetch (10,000)", fetchSeconds, floorFetch, kNotes);
    row("modify (400)", modifySeconds, floorModify, kBatch);
  }
  std::filesystem::remove_all(work);
  return 0;
}
