#pragma once
// The progress fields that "post_process" and "post_part" carry for one
// file ("percent", "time", "lenSvr", "lenPost", "speed"), taken from a cloud
// progress report or from a poster, and the folder counters the poster
// keeps. Shared by the file and folder workers; plain values, any thread.
#include <cstdint>
#include <string>

class INetPoster;
namespace cloud {
class SpeedResult;
}
namespace Json {
class Value;
}

struct ItemProgress {
  std::string percent;
  std::string time;
  int64_t lenSvr = 0;
  std::string lenPost;
  std::string speed;

  // Both read the values in the order the events list them.
  static ItemProgress of(const cloud::SpeedResult& report);
  static ItemProgress of(const INetPoster& poster);
  void addTo(Json::Value& event) const;
};

// "lenSvrFD", "timeFD" and "percentFD" as the poster holds them now.
void AddFolderProgress(Json::Value& event, const INetPoster& poster);
