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
#include "tests/cloud/UploadRecord.h"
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

  // A local file of size bytes (m_bytes at m_path) and the record of its
  // upload to provider at url.
  template <class Record = cloud::ResRequest>
  std::shared_ptr<Record> localFile(const std::string& name, size_t size, const std::string& provider,
                                    const std::string& url) {
    m_bytes = TestBytes(size, static_cast<uint32_t>(size));
    m_path = m_dir.write(name, m_bytes);
    return UploadRecord<Record>(provider, url, m_path, m_bytes);
  }

  // The same, into folder of region "bj".
  std::shared_ptr<cloud::ResRequest> file(const std::string& name, size_t size, const std::string& provider,
                                          const std::string& url, const std::string& folder) {
    auto record = localFile(name, size, provider, url);
    record->m_region = "bj";
    record->m_folder = folder;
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

  using Answers = std::function<ScriptedAnswer(const SentRequest&)>;

  // A whole multipart run: every part reported, no progress past the part
  // on its way, the resume file removed.
  void expectCompleted(const Outcome& out, int parts) const {
    EXPECT_EQ(1, out.complete);
    EXPECT_EQ(0, out.error);
    EXPECT_EQ(parts, out.parts);
    EXPECT_FALSE(out.progressBeyondPart);
    EXPECT_FALSE(hasResumeFile());
  }

  // Each Uploader, run with the stop flag already up, sends nothing and
  // signals nothing.
  template <class... Uploaders>
  void expectAStopBeforeTheRunSendsNothing(const std::shared_ptr<cloud::ResRequest>& record, const Answers& accept) {
    m_stop->store(true);
    ScriptedService service([&](const SentRequest& r, int) { return accept(r); });
    (expectNoSignal<Uploaders>(record, service), ...);
    EXPECT_TRUE(service.requests().empty());
  }
  template <class Uploader>
  void expectNoSignal(const std::shared_ptr<cloud::ResRequest>& record, ScriptedService& service) {
    Uploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(0, out.complete + out.error);
  }

  // "stop_file" arrives while the request of index stopAt is on its way:
  // the run ends without a signal, sends nothing more and keeps the resume
  // file of the blockCur blocks acknowledged before.
  template <class Uploader>
  void expectAStopDuringARequestEndsQuietly(const std::shared_ptr<cloud::ResRequest>& record, const Answers& accept,
                                            int stopAt, int blockCur) {
    ScriptedService service([&](const SentRequest& r, int index) {
      if (index == stopAt) m_stop->store(true);
      return accept(r);
    });
    Uploader uploader;
    const Outcome out = run(uploader, record, service);
    EXPECT_EQ(0, out.complete + out.error);
    EXPECT_EQ(static_cast<size_t>(stopAt + 1), service.requests().size()) << "no request after the stop";
    EXPECT_EQ(blockCur, resumeFile()["blockCur"].asInt());
  }

  // A run in which the request of that index (in order of sending) is
  // refused with 500: it ends in one error and leaves the resume file of
  // what was acknowledged before.
  template <class Uploader>
  void runRefused(const std::shared_ptr<cloud::ResRequest>& record, const Answers& accept, int refused) {
    ScriptedService service([&](const SentRequest& r, int index) {
      ScriptedAnswer a = accept(r);
      if (index == refused) a.status = 500;
      return a;
    });
    Uploader uploader;
    ASSERT_EQ(1, run(uploader, record, service).error);
  }

  // A run resumed after the complete (the request of that index) was
  // refused sends only the complete, to target, and removes the resume file.
  template <class Uploader>
  void expectAResumeSendsOnlyTheComplete(const std::shared_ptr<cloud::ResRequest>& record, const Answers& accept,
                                         int complete, const std::string& target) {
    runRefused<Uploader>(record, accept, complete);
    ScriptedService second([&](const SentRequest& r, int) { return accept(r); });
    Uploader uploader;
    EXPECT_EQ(1, run(uploader, record, second, true).complete);
    const auto sent = second.requests();
    ASSERT_EQ(1u, sent.size()) << "only the complete";
    EXPECT_EQ(target, sent[0].target);
    EXPECT_FALSE(hasResumeFile());
  }

  // A resume file that an upload into folder "old" left after refused (the
  // index of the request refused) is not taken by the upload of the same
  // file into "new", which completes afresh sending sent.
  template <class Uploader>
  void runAfterAResumeFileOfAnotherFolder(
      const std::function<std::shared_ptr<cloud::ResRequest>(const char* folder)>& makeRecord,
      const std::function<ScriptedAnswer(const SentRequest&, const std::string& key)>& accept, int refused,
      std::vector<SentRequest>& sent) {
    auto old = makeRecord("old");
    runRefused<Uploader>(old, [&](const SentRequest& r) { return accept(r, old->objectKey()); }, refused);
    ASSERT_EQ("old/" + old->m_md5 + ".jpg", resumeFile()["key"].asString());
    auto record = makeRecord("new");
    ScriptedService second([&](const SentRequest& r, int) { return accept(r, record->objectKey()); });
    Uploader uploader;
    EXPECT_EQ(1, run(uploader, record, second, true).complete);
    sent = second.requests();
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
