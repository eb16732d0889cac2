#pragma once
// The steps of an upload driven through the host program, as the page
// takes them: its events up to the outcome, and the folders it posts.
#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/HostProcess.h"

struct UploadOutcome {
  std::vector<Json::Value> events;
  std::string last;  // "post_complete", "post_error" or "" (none in time)
  int count(const std::string& name) const;
};

// Collects events until the upload's outcome, or until stopWhen returns
// true for an event (last then stays empty), or the time runs out.
UploadOutcome CollectUpload(HostProcess& host, const std::function<bool(const Json::Value&)>& stopWhen = nullptr,
                            std::chrono::seconds timeout = std::chrono::seconds(120));

// The "folder" of a "post_folder" or "check_folder": id, pathLoc and the
// files that AddFolderFile adds, with their sizes summed in lenLoc.
Json::Value FolderOf(int id, const std::string& path);
// One file of folder (its md5 left out when empty).
void AddFolderFile(Json::Value& folder, int idLoc, const std::string& path, int64_t size, const std::string& md5);
