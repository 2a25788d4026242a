// What the local cloud benchmarks share: the zone of notes they work on,
// timing, and the embedded local cloud's operations waited for.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "cloud/cloud_service.h"

namespace ck::bench {

using namespace ck::cloud;

using Clock = std::chrono::steady_clock;

// The loops that fill the zone step by kBatch and write whole batches, so this has to stay a
// multiple of kBatch: 10,000 / 400 is 25 batches. Otherwise the last batch would run past kNotes
// and the checks that a fetch gives exactly kNotes would end the run.
inline constexpr int kNotes = 10'000;
inline constexpr int kBatch = 400;
inline constexpr size_t kNoteBytes = 2048;
inline constexpr int kRounds = 7;
inline const ZoneID kZone{"Bench"};

inline std::string noteName(int i) { return "note-" + std::to_string(i); }

// The alphabet starts at a letter picked by `i`, so neighbouring notes differ while the text stays
// reproducible: note 0 begins "abc", note 25 begins "zab".
inline std::string noteText(int i) {
  std::string text(kNoteBytes, ' ');
  for (size_t j = 0; j < text.size(); ++j) text[j] = static_cast<char>('a' + (i + j) % 26);
  return text;
}

inline Record noteRecord(int i) {
  Record r("Note", RecordID{noteName(i), kZone});
  r.set("title", "Note number " + std::to_string(i));
  r.set("content", noteText(i));
  r.set("updatedAt", int64_t{1'700'000'000'000} + i);
  return r;
}

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Median seconds of `rounds` runs.
inline double median(int rounds, const std::function<void()>& run) {
  // Needs at least one round, as the middle element of an empty list would be read. With 7 rounds
  // the result is index 3, the fourth fastest; an even count gives the upper of the two middle
  // times.
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(seconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A high-water mark that never falls, in kilobytes on Linux: the difference of two calls shows
// only growth beyond the earlier peak.
inline long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Blocks until the operation reports its end, which also keeps the promise the callback refers to
// alive until then. kAllKeys lets freshly built records overwrite ones saved before.
inline void modifyOrDie(Database& db, std::vector<Record> records) {
  auto op = std::make_shared<ModifyRecordsOperation>();
  op->recordsToSave = std::move(records);
  op->savePolicy = SavePolicy::kAllKeys;
  op->isAtomic = false;
  std::promise<std::optional<Error>> done;
  op->modifyRecordsResult = [&](std::optional<Error> e) { done.set_value(std::move(e)); };
  db.add(op);
  if (auto error = done.get_future().get()) die("modify failed: " + error->localizedDescription);
}

// A full fetch; gives the records delivered and the bytes of their text fields.
inline std::pair<int, size_t> fetchAll(Database& db) {
  auto op = std::make_shared<FetchZoneChangesOperation>();
  op->zoneID = kZone;
  op->fetchAllChanges = true;
  int count = 0;
  size_t bytes = 0;
  // One failed record ends the process; callers compare the count with kNotes to notice missing
  // ones.
  op->recordWasChanged = [&](const RecordID&, Result<Record> result) {
    const auto* record = std::get_if<Record>(&result);
    if (!record) die("a record failed to fetch");
    ++count;
    if (auto* content = record->get("content")) bytes += std::get<std::string>(*content).size();
  };
  std::promise<void> done;
  op->fetchRecordZoneChangesResult = [&](std::optional<Error>) { done.set_value(); };
  db.add(op);
  done.get_future().get();
  return {count, bytes};
}

inline void saveZoneOrDie(Database& db, const ZoneID& zone) {
  std::promise<std::optional<Error>> done;
  db.saveZone(zone, [&](std::optional<ZoneID>, std::optional<Error> e) { done.set_value(e); });
  if (auto error = done.get_future().get()) die("zone save failed: " + error->localizedDescription);
}

}  // namespace ck::bench
