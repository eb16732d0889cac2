#pragma once
// Drives one uploader through post() against a scripted service and counts
// what it signalled: the uploaders' unit tests share it.
#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/JsonText.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/SpeedResult.h"
#include "tests/cloud/ScriptedService.h"
#include "tests/support/TempDir.h"

struct UploaderOutcome {
  int complete = 0;
  int error = 0;
  std::vector<int64_t> parts;       // lenSvr at each part-complete
  bool progressBeyondPart = false;  // posted above lenSvr + one part
};

inline UploaderOutcome RunUploader(cloud::Skyhaul& uploader, const std::shared_ptr<cloud::ResRequest>& record,
                                   ScriptedService& service, const StopFlag& stop, bool resume = false) {
  UploaderOutcome out;
  uploader.m_request = record;
  uploader.m_stop = stop;
  uploader.m_makeClient = service.factory();
  uploader.m_sigComplete.connect([&] { ++out.complete; });
  uploader.m_sigError.connect([&] { ++out.error; });
  uploader.m_sigPartComplete.connect(
      [&](std::shared_ptr<cloud::SpeedResult> r) { out.parts.push_back(r->m_uper->getLenSvr()); });
  uploader.m_sigProgress.connect([&](std::shared_ptr<cloud::SpeedResult> r) {
    if (r->m_uper->getPosted() > r->m_uper->getLenSvr() + uploader.getPartSize()) out.progressBeyondPart = true;
  });
  uploader.post(resume);
  return out;
}

// The resume file of the local file at path; null when there is none.
inline Json::Value ResumeFileOf(const std::string& path) {
  Json::Value root;
  if (std::filesystem::exists(path + ".cloud.cfg")) ReadJson(ReadFileBytes(path + ".cloud.cfg"), root);
  return root;
}

// A run that failed at request failing: one error and no complete, nothing
// sent after that request, and the resume file of path at blockCur (-1:
// none).
inline void ExpectFailedRun(const UploaderOutcome& out, const ScriptedService& service, int failing,
                            const std::string& path, int blockCur) {
  EXPECT_EQ(0, out.complete);
  EXPECT_EQ(1, out.error);
  EXPECT_EQ(static_cast<size_t>(failing + 1), service.requests().size()) << "nothing after the failure";
  const Json::Value resume = ResumeFileOf(path);
  if (blockCur < 0) {
    EXPECT_TRUE(resume.isNull());
  } else {
    EXPECT_EQ(blockCur, resume["blockCur"].asInt());
  }
}
