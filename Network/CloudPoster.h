#pragma once
// The poster that every worker runs: hands one item to the uploader of the
// configured cloud provider and passes its reports on. One per worker,
// reused for every upload; upload() runs on the worker's upload thread and
// emits m_sigFinished exactly once per call, whatever the outcome.
#include <boost/signals2/signal.hpp>

#include <memory>

#include "Network/INetPoster.h"

class PostItem;
namespace cloud {
class ResRequest;
class SpeedResult;
}

class CloudPoster : public INetPoster {
 public:
  CloudPoster();
  ~CloudPoster() override;

  virtual void upload();
  void uploadRanges() override;
  void uploadWhole() override;

  // Forwarders of the uploader's reports; dropped after a stop.
  void onProgress(std::shared_ptr<cloud::SpeedResult> result);
  void onPartComplete(std::shared_ptr<cloud::SpeedResult> result);

  boost::signals2::signal<void(std::shared_ptr<cloud::SpeedResult>)> m_sigCloudProgress;
  boost::signals2::signal<void(std::shared_ptr<cloud::SpeedResult>)> m_sigPartComplete;

 private:
  // Whether the item may go to an uploader at all; a refusal is answered
  // here (a skipped empty folder file gets no answer), before any request.
  bool mayUpload(const PostItem& item, const cloud::ResRequest& request);
};
