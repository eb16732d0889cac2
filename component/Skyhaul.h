#pragma once
// The cloud file worker: an Uploader whose poster is the cloud poster, and
// which turns the cloud reports into the page's "post_process" and
// "post_part" events. The task manager makes file workers of this class.
// The event operations run on the HTTP client's thread (progress) and on
// the upload thread (parts).
#include <memory>

#include "component/Uploader.h"

namespace cloud {
class SpeedResult;
}

class Skyhaul : public Uploader {
 public:
  // Make with std::make_shared only.
  Skyhaul();
  ~Skyhaul() override;

  void onCloudProgress(std::shared_ptr<cloud::SpeedResult> result);
  void onPartComplete(std::shared_ptr<cloud::SpeedResult> result);

 private:
  void sendProgress(const char* name, const std::shared_ptr<cloud::SpeedResult>& result);
};
