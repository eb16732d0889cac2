#pragma once
// What the uploader tests against a scripted service share: a local file
// and the record of its upload, one run of an uploader with its signals
// counted, and the resume file it leaves.
#include <gtest/gtest.h>

#include <json/value.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/SpeedResult.h"
#include "tests/cloud/ScriptedService.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

class UploaderFixture : public ::testing::Test {
 protected:
  static constexpr int kPart = 5242880;

  struct Outcome {
    int complete = 0;
    int error = 0;
    int parts = 0;
    bool progressBeyondPart = false;  // posted above lenSvr + one part
  };

  // A local file of size bytes and the record of its upload to provider
  // name at url, into folder.
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, size_t size, const std::string& provider,
                                          const std::string& url, const std::string& folder) {
    m_bytes = TestBytes(size, static_cast<uint32_t>(size));
    m_path = m_dir.write(name, m_bytes);
    auto record = std::make_shared<cloud::ResRequest>();
    record->m_name = provider;
    record->m_bucket = "bk";
    record->m_region = "bj";
    record->m_ak = "AKIDTEST";
    record->m_sk = "secret/key";
    record->m_url = Utf8ToWide(url);
    record->m_folder = folder;
    record->m_md5 = Md5Hex(m_bytes);
    record->setLocalFile(Utf8ToWide(m_path));
    return record;
  }

  Outcome run(cloud::Skyhaul& uploader, const std::shared_ptr<cloud::ResRequest>& record, ScriptedService& service,
              bool resume = false) {
    Outcome out;
    uploader.m_request = record;
    uploader.m_stop = m_stop;
    uploader.m_makeClient = service.factory();
    uploader.m_sigComplete.connect([&] { ++out.complete; });
    uploader.m_sigError.connect([&] { ++out.error; });
    uploader.m_sigPartComplete.connect([&](std::shared_ptr<cloud::SpeedResult>) { ++out.parts; });
    uploader.m_sigProgress.connect([&](std::shared_ptr<cloud::SpeedResult> r) {
      if (r->m_uper->getPosted() > r->m_uper->getLenSvr() + uploader.getPartSize()) out.progressBeyondPart = true;
    });
    uploader.post(resume);
    return out;
  }

  // A multipart upload failed by one answer.
  struct FailureCase {
    const char* name;
    int failing;  // index of the request that gets answer
    ScriptedAnswer answer;
    int blockCur;  // in the resume file afterwards; -1: no resume file
  };
  static ScriptedAnswer Status(int code, std::string body = std::string()) {
    ScriptedAnswer a;
    a.status = code;
    a.body = std::move(body);
    return a;
  }
  static ScriptedAnswer Failure(HttpFailure failure) {
    ScriptedAnswer a;
    a.failure = failure;
    return a;
  }

  // A single PUT of record's file answered each way: stored (complete)
  // only on 200 with an ETag, else one error. accept answers as the service
  // storing it; errorBody is the service's error document; check looks at
  // the one request sent.
  template <class Uploader>
  void expectObjectOutcomes(const std::function<ScriptedAnswer(const SentRequest&)>& accept,
                            const std::string& errorBody,
                            const std::function<std::shared_ptr<cloud::ResRequest>()>& makeRecord,
                            const std::function<void(const SentRequest&, cloud::ResRequest&)>& check) {
    struct Case {
      const char* name;
      std::function<ScriptedAnswer(const SentRequest&)> answer;
      int complete;
    };
    const Case cases[] = {
        {"200 with an ETag", accept, 1},
        {"200 without an ETag", [](const SentRequest&) { return ScriptedAnswer(); }, 0},
        {"403", [&](const SentRequest&) { return Status(403, errorBody); }, 0},
        {"500 with an ETag", [&](const SentRequest& r) { ScriptedAnswer a = accept(r); a.status = 500; return a; }, 0},
        {"no connection", [](const SentRequest&) { return Failure(HttpFailure::Connect); }, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto record = makeRecord();
      ScriptedService service([&](const SentRequest& r, int) { return c.answer(r); });
      Uploader uploader;
      const Outcome out = run(uploader, record, service);
      EXPECT_EQ(c.complete, out.complete);
      EXPECT_EQ(1 - c.complete, out.error);
      const auto sent = service.requests();
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ("PUT", sent[0].verb);
      EXPECT_TRUE(sent[0].body == m_bytes);
      EXPECT_EQ(std::to_string(m_bytes.size()), sent[0].header("Content-Length"));
      EXPECT_EQ(static_cast<int64_t>(m_bytes.size()), uploader.getPosted()) << "the count stops at the file size";
      check(sent[0], *record);
    }
  }

  // For each case a fresh Uploader sends a fresh record's file to a service
  // that answers accept(request, object key) but for the failing request:
  // the run must end in one error, send nothing after the failure and leave
  // the resume file the case names.
  template <class Uploader>
  void expectEachFailure(const std::vector<FailureCase>& cases,
                         const std::function<std::shared_ptr<cloud::ResRequest>()>& makeRecord,
                         const std::function<ScriptedAnswer(const SentRequest&, const std::string&)>& accept) {
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(c.name);
      auto record = makeRecord();
      std::filesystem::remove(m_path + ".cloud.cfg");
      ScriptedService service([&](const SentRequest& r, int index) {
        return index == c.failing ? c.answer : accept(r, record->objectKey());
      });
      Uploader uploader;
      const Outcome out = run(uploader, record, service);
      EXPECT_EQ(0, out.complete);
      EXPECT_EQ(1, out.error);
      EXPECT_EQ(static_cast<size_t>(c.failing + 1), service.requests().size()) << "nothing after the failure";
      if (c.blockCur < 0) {
        EXPECT_FALSE(hasResumeFile());
      } else {
        ASSERT_TRUE(hasResumeFile());
        EXPECT_EQ(c.blockCur, resumeFile()["blockCur"].asInt());
      }
    }
  }

  Json::Value resumeFile() const {
    Json::Value root;
    ReadJson(ReadFileBytes(m_path + ".cloud.cfg"), root);
    return root;
  }
  bool hasResumeFile() const { return std::filesystem::exists(m_path + ".cloud.cfg"); }

  TempDir m_dir;
  std::string m_path;
  std::string m_bytes;
  StopFlag m_stop = MakeStopFlag();
};
