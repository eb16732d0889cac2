/*
 * Connects the cloud poster's signals to this worker and sends each progress or part report for
 * the current item as an event, with the poster's folder counters added.
 */
#include "component/Skyhaul.h"

#include <json/value.h>

#include "Network/CloudPoster.h"
#include "src/cloud/SpeedResult.h"
#include "component/ItemProgress.h"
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

// The connected lambdas capture this, so they are disconnected here before the worker's members go
// away.
Skyhaul::~Skyhaul() { disconnect_all(); }

void Skyhaul::onCloudProgress(std::shared_ptr<cloud::SpeedResult> result) {
  sendProgress("post_process", result);
}

void Skyhaul::onPartComplete(std::shared_ptr<cloud::SpeedResult> result) { sendProgress("post_part", result); }

void Skyhaul::sendProgress(const char* name, const std::shared_ptr<cloud::SpeedResult>& result) {
  std::shared_ptr<PostItem> item = getItem();
  // A report that arrives with no report data, or after the item was taken away, sends nothing.
  if (!result || !item) return;
  Json::Value event = makeEvent(name, item->id);
  ItemProgress::of(*result).addTo(event);
  AddFolderProgress(event, *m_poster);
  // Checked just before sending, so a stopped job sends no more progress even for a report that
  // was already being handled.
  if (stopRequested()) return;
  TaskMgr::instance().sendEvent(event);
}
