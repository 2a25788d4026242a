// changes/zone: a page of changes for each zone the request names.
#include "cloud/local/unreferenced_assets.h"
#include "server/wire_changes_request.h"
#include "server/wire_store.h"
#include "server/zone_change_page.h"

namespace ck::server {

WireReply WireStore::changesZone(const std::string& container, const Map& body,
                                 const cloud::local::FaultPlan& plan) {
  auto requests = readZoneChangesRequests(body, userRecordName_);
  if (auto* error = std::get_if<cloud::web::ServerError>(&requests)) return std::move(*error);
  // Written straight into the answer's text, with no map of each record first.
  std::string text;
  JsonTextWriter json(text);
  json.openObject();
  json.key("zones");
  json.openList();
  for (const ZoneChangesRequest& request : std::get<std::vector<ZoneChangesRequest>>(requests))
    writeZoneChangePage(json, backend_, container, request, plan, records_);
  json.closeList();
  json.closeObject();
  // Reads every record, so it comes after the pages, where it delays no page.
  cloud::local::sweepLeftoverCopiesOnce(backend_);
  return writtenReply(std::move(text), json);
}

}  // namespace ck::server
