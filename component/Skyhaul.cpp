#include "component/Skyhaul.h"

#include <json/value.h>

#include "Network/CloudPoster.h"
#include "cloud/SpeedResult.h"
#include "component/PostItem.h"
#include "component/TaskMgr.h"

Skyhaul::Skyhaul() {
  auto poster = std::make_shared<CloudPoster>();
  track(poster->m_sigCloudProgress.connect(
      [this](std::shared_ptr<cloud::SpeedResult> r) { onCloudProgress(r); }));
  track(poster->m_sigPartComplete.connect(
      [this](std::shared_ptr<cloud::SpeedResult> r) { onPartComplete(r); }));
  track(poster->m_sigComplete.connect([this] { onPostComplete(); }));
  track(poster->m_sigError.connect([this](uint32_t code) { onPostError(code); }));
  m_poster = poster;
}

Skyhaul::~Skyhaul() { disconnect_all(); }

void Skyhaul::onCloudProgress(std::shared_ptr<cloud::SpeedResult> result) {
  sendProgress("post_process", result);
}

void Skyhaul::onPartComplete(std::shared_ptr<cloud::SpeedResult> result) { sendProgress("post_part", result); }

void Skyhaul::sendProgress(const char* name, const std::shared_ptr<cloud::SpeedResult>& result) {
  std::shared_ptr<PostItem> item = getItem();
  if (!result || !item) return;
  Json::Value event(Json::objectValue);
  event["name"] = name;
  event["id"] = item->id;
  event["percent"] = result->percent();
  event["time"] = result->timeLeft();
  event["lenSvr"] = static_cast<Json::Int64>(result->lenSvr());
  event["lenPost"] = result->lenPost();
  event["speed"] = result->speed();
  event["lenSvrFD"] = static_cast<Json::Int64>(m_poster->m_lenSvrFD.load());
  event["timeFD"] = m_poster->getTimeFD();
  event["percentFD"] = m_poster->getPercentFD();
  if (stopRequested()) return;
  TaskMgr::instance().sendEvent(event);
}
