/*
 * Reads the host's events into an UploadOutcome until the upload ends, a caller's test matches or
 * the deadline passes. It also builds the folder JSON a test posts, keeping lenLoc equal to the
 * sum of its files' sizes.
 */
#include "tests/support/UploadSession.h"

int UploadOutcome::count(const std::string& name) const {
  int n = 0;
  for (const auto& e : events) n += e["name"].asString() == name;
  return n;
}

UploadOutcome CollectUpload(HostProcess& host, const std::function<bool(const Json::Value&)>& stopWhen,
                            std::chrono::seconds timeout) {
  UploadOutcome out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    Json::Value e = host.readEvent(std::chrono::seconds(5));
    // A null event is skipped, and the loop keeps reading until the deadline.
    if (e.isNull()) continue;
    out.events.push_back(e);
    const std::string name = e["name"].asString();
    // The outcome event is stored before the break, so it is always the last entry of events.
    if (name == "post_complete" || name == "post_error") {
      out.last = name;
      break;
    }
    if (stopWhen && stopWhen(e)) break;
  }
  return out;
}

Json::Value FolderOf(int id, const std::string& path) {
  Json::Value folder;
  folder["id"] = id;
  folder["pathLoc"] = path;
  folder["lenLoc"] = static_cast<Json::Int64>(0);
  return folder;
}

void AddFolderFile(Json::Value& folder, int idLoc, const std::string& path, int64_t size, const std::string& md5) {
  Json::Value entry;
  entry["idLoc"] = idLoc;
  entry["pathLoc"] = path;
  entry["lenLoc"] = static_cast<Json::Int64>(size);
  if (!md5.empty()) entry["md5"] = md5;
  folder["files"].append(entry);
  // lenLoc is a running total: adding files of 10 and 5 bytes leaves it at 15.
  folder["lenLoc"] = folder["lenLoc"].asInt64() + static_cast<Json::Int64>(size);
}
