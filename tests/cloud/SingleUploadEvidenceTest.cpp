// Every provider's single-request uploader proves the bytes it is about to
// send against the checksum that names the object: a stale or foreign
// checksum sends nothing and fails once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/Digest.h"
#include "src/cloud/aliyun/AliyunObjectUploader.h"
#include "src/cloud/aws/AwsObjectUploader.h"
#include "src/cloud/baidu/BaiduObjUploader.h"
#include "src/cloud/qcloud/QCloudObjUploader.h"
#include "src/cloud/qiniu/QiniuObjUploader.h"
#include "src/cloud/upyun/UpyunObjUploader.h"
#include "tests/cloud/UploaderFixture.h"

namespace {

class SingleUploadEvidenceTest : public UploaderFixture {};

// Runs 6 providers against 3 checksum cases, 18 runs in all. Each run gets a fresh record, service
// and uploader, so no request carries over between runs.
TEST_F(SingleUploadEvidenceTest, OnlyTheBytesTheChecksumNamesAreSent) {
  struct Provider {
    const char* name;
    std::function<std::unique_ptr<cloud::Skyhaul>()> make;
  };
  const Provider providers[] = {
      {"aws", [] { return std::make_unique<aws::AwsObjectUploader>(); }},
      {"aliyun", [] { return std::make_unique<aliyun::AliyunObjectUploader>(); }},
      {"bos", [] { return std::make_unique<baidu::BaiduObjUploader>(); }},
      {"qcloud", [] { return std::make_unique<qcloud::QCloudObjUploader>(); }},
      {"upyun", [] { return std::make_unique<upyun::UpyunObjUploader>(); }},
      {"qiniu", [] { return std::make_unique<qiniu::QiniuObjUploader>(); }},
  };
  struct Key {
    const char* name;
    std::function<void(cloud::ResRequest&, const std::string& bytes)> set;
    bool sent;
  };
  // The first case leaves the record as file() made it. The second names the MD5 of the bytes with
  // one byte appended, i.e. other content. The third keeps the MD5 but configures SHA-1, so the
  // checksum no longer matches its type.
  const Key keys[] = {
      {"its own MD5", [](cloud::ResRequest&, const std::string&) {}, true},
      {"a stale MD5", [](cloud::ResRequest& r, const std::string& b) { r.m_md5 = Md5Hex(b + "x"); }, false},
      {"its MD5 while SHA-1 is configured",
       [](cloud::ResRequest& r, const std::string&) { r.m_checksumType = "SHA1"; }, false},
  };
  for (const Provider& p : providers) {
    for (const Key& k : keys) {
      SCOPED_TRACE(std::string(p.name) + ", " + k.name);
      auto record = file("key.bin", 1000, p.name, "http://127.0.0.1:9", "up");
      // set gets the file's bytes so the stale case can derive its MD5 from the same content.
      k.set(*record, m_bytes);
      // Every request is answered with a default ScriptedAnswer: status 200, no headers, empty
      // body.
      ScriptedService service([](const SentRequest&, int) { return ScriptedAnswer(); });
      std::unique_ptr<cloud::Skyhaul> uploader = p.make();
      const Outcome out = run(*uploader, record, service);
      // When the checksum fits, only the request count is checked: the single upload request.
      if (k.sent) {
        EXPECT_EQ(1u, service.requests().size());
      } else {
        EXPECT_EQ(0u, service.requests().size());
        EXPECT_EQ(0, out.complete);
        EXPECT_EQ(1, out.error);
      }
    }
  }
}

}  // namespace
