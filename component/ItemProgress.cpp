/*
 * Builds one file's progress values from a cloud report or from a poster, and writes them into an
 * event together with the poster's folder counters. lenSvr is written as a 64-bit JSON integer,
 * and the text fields are written as they were read.
 */
#include "component/ItemProgress.h"

#include <json/value.h>

#include "Network/INetPoster.h"
#include "src/cloud/SpeedResult.h"

ItemProgress ItemProgress::of(const cloud::SpeedResult& report) {
  return {report.percent(), report.timeLeft(), report.lenSvr(), report.lenPost(), report.speed()};
}

ItemProgress ItemProgress::of(const INetPoster& poster) {
  return {poster.getPercent(), poster.getTime(), poster.getLenSvr(), poster.getLenPost(), poster.getSpeed()};
}

void ItemProgress::addTo(Json::Value& event) const {
  event["percent"] = percent;
  event["time"] = time;
  event["lenSvr"] = Json::Int64(lenSvr);
  event["lenPost"] = lenPost;
  event["speed"] = speed;
}

void AddFolderProgress(Json::Value& event, const INetPoster& poster) {
  // The folder's server length is read once through load(), so the event carries a single value
  // even while the upload goes on.
  event["lenSvrFD"] = Json::Int64(poster.m_lenSvrFD.load());
  event["timeFD"] = poster.getTimeFD();
  event["percentFD"] = poster.getPercentFD();
}
