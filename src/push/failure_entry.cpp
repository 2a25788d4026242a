/*
 * Describes one failed save or deletion as a map for the push reply.
 */
#include "push/failure_entry.h"

#include "base/graphemes.h"

namespace ck {

Map failureEntry(const std::string& recordName, std::string reason, FailedChange change,
                 const cloud::Error& error) {
  Map entry;
  entry.set("name", recordName);
  entry.set("reason", std::move(reason));
  // A failed save must stay without this key: saveFailures counts the entries lacking it, and that
  // number is subtracted from the records sent.
  if (change == FailedChange::kDelete) entry.set("op", "delete");
  const Value* description = error.userInfo.find(cloud::kLocalizedDescriptionKey);
  if (description != nullptr && description->isString() && !description->asString().empty())
    entry.set("detail", firstGraphemes(description->asString(), kFailureDetailCharacters));
  return entry;
}

}  // namespace ck
