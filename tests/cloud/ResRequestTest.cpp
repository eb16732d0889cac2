/*
 * Tests the cloud::ResRequest upload record and the factory that makes it. setLocalFile splits out
 * the extension and content type, and key() and objectKey() are built from the md5, that extension
 * and the folder. The key is fixed once computed and copyFrom carries it over. parse turns JSON
 * members of any type into text fields, the factory picks a record type from the "Cloud" name, and
 * toJson writes the resume file's fields.
 */
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "src/cloud/RequestFactory.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qcloud/QCloudRequest.h"
#include "src/cloud/upyun/UpyunRequest.h"
#include "foundation/JsonText.h"
#include "tests/support/JsonValues.h"

namespace {

// Each case sets folder and md5 before setLocalFile. The key is the md5 plus only the last
// extension of the file name, and objectKey puts the folder in front. A non-empty folder gains one
// trailing slash: "photos" with "0123abcd" and ".jpg" gives "photos/0123abcd.jpg".
TEST(ResRequest, KeysFromChecksumExtensionAndFolder) {
  const struct {
    const char* name;
    const char* folder;
    const wchar_t* path;
    const char* ext;
    const char* contentType;
    const char* key;
    const char* objectKey;
    const char* folderAfter;
  } cases[] = {
      {"folder gains a slash", "photos", L"/data/a.jpg", ".jpg", "image/jpeg", "0123abcd.jpg",
       "photos/0123abcd.jpg", "photos/"},
      {"folder with a slash", "photos/", L"/data/a.jpg", ".jpg", "image/jpeg", "0123abcd.jpg",
       "photos/0123abcd.jpg", "photos/"},
      {"no folder", "", L"/data/a.jpg", ".jpg", "image/jpeg", "0123abcd.jpg", "0123abcd.jpg", ""},
      {"only the last extension", "", L"/data/archive.tar.gz", ".gz", "application/octet-stream",
       "0123abcd.gz", "0123abcd.gz", ""},
      {"no extension", "f", L"/data/README", "", "application/octet-stream", "0123abcd",
       "f/0123abcd", "f/"},
      {"dot in a folder name only", "", L"/data.d/README", "", "application/octet-stream",
       "0123abcd", "0123abcd", ""},
      {"upper case stays, type is not found", "", L"/data/PHOTO.JPG", ".JPG",
       "application/octet-stream", "0123abcd.JPG", "0123abcd.JPG", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so a key cached in one case cannot carry into the next.
    cloud::ResRequest r;
    r.m_folder = c.folder;
    r.m_md5 = "0123abcd";
    r.setLocalFile(c.path);
    EXPECT_EQ(r.m_localPath, c.path);
    EXPECT_EQ(r.m_ext, c.ext);
    EXPECT_EQ(r.contentType(), c.contentType);
    EXPECT_EQ(r.objectKey(), c.objectKey);
    EXPECT_EQ(r.key(), c.key);
    EXPECT_EQ(r.m_folder, c.folderAfter);
  }
}

// key() keeps its first result, and copyFrom copies that cached key along with the other fields.
TEST(ResRequest, KeyIsCachedAndCopiedWithTheRecord) {
  auto a = std::make_shared<cloud::ResRequest>();
  a->m_md5 = "aaaa";
  a->setLocalFile(L"/d/x.png");
  EXPECT_EQ(a->key(), "aaaa.png");
  a->m_md5 = "bbbb";
  a->setLocalFile(L"/d/x.txt");
  EXPECT_EQ(a->key(), "aaaa.png");  // fixed once computed

  cloud::ResRequest b;
  b.m_md5 = "cccc";
  // copyFrom replaces b's own md5 "cccc" with the source's "bbbb", and it takes the source's
  // current file and content type.
  b.copyFrom(a);
  EXPECT_EQ(b.key(), "aaaa.png");
  EXPECT_EQ(b.m_md5, "bbbb");
  EXPECT_EQ(b.contentType(), "text/plain");
  EXPECT_EQ(b.m_localPath, L"/d/x.txt");
}

TEST(ResRequest, ResumePathFollowsTheLocalFile) {
  cloud::ResRequest r;
  r.setLocalFile(L"/data/a.bin");
  // The resume file sits beside the local file, with ".cloud.cfg" added after the full name,
  // extension included.
  EXPECT_EQ(r.resumePath(), L"/data/a.bin.cloud.cfg");
}

TEST(ResRequest, ParseReplacesEveryFieldItReads) {
  cloud::ResRequest r;
  r.parse(Parse(R"({"name":"aws","bucket":"b1","region":"us-east-1","ak":"AK","sk":"SK",
                   "url":"http://127.0.0.1:9/\u00e9","folder":"photos"})"));
  EXPECT_EQ(r.m_name, "aws");
  EXPECT_EQ(r.m_bucket, "b1");
  EXPECT_EQ(r.m_region, "us-east-1");
  EXPECT_EQ(r.m_ak, "AK");
  EXPECT_EQ(r.m_sk, "SK");
  // The url is held as a wide string, and the non-ASCII character comes through parse intact.
  EXPECT_EQ(r.m_url, L"http://127.0.0.1:9/\u00e9");
  EXPECT_EQ(r.m_folder, "photos");

  // A field that is not read from "Cloud", set here to show that parse leaves it alone.
  r.m_md5 = "keep";
  // Missing, null, number, boolean, array and object members.
  r.parse(Parse(R"({"name":"aws","bucket":null,"region":5,"ak":true,"sk":[1],"url":{"a":1}})"));
  // A missing member clears its field. Null, array and object members become empty, while numbers
  // and booleans become their text.
  EXPECT_EQ(r.m_folder, "");
  EXPECT_EQ(r.m_bucket, "");
  EXPECT_EQ(r.m_region, "5");
  EXPECT_EQ(r.m_ak, "true");
  EXPECT_EQ(r.m_sk, "");
  EXPECT_EQ(r.m_url, L"");
  EXPECT_EQ(r.m_md5, "keep");  // not a "Cloud" field
}

// Names are matched exactly, so "AWS", "QCloud" and "" fall back to the base ResRequest. Every new
// record starts with empty name, bucket and key.
TEST(ResRequest, FactoryMakesTheProviderRecordType) {
  const cloud::RequestFactory factory;
  const struct {
    const char* name;
    const std::type_info& type;
  } cases[] = {
      {"aws", typeid(cloud::ResRequest)},      {"aliyun", typeid(cloud::ResRequest)},
      {"qiniu", typeid(cloud::ResRequest)},    {"upyun", typeid(upyun::UpyunRequest)},
      {"qcloud", typeid(qcloud::QCloudRequest)}, {"bos", typeid(cloud::ResRequest)},
      {"AWS", typeid(cloud::ResRequest)},      {"QCloud", typeid(cloud::ResRequest)},
      {"", typeid(cloud::ResRequest)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = factory.create(c.name);
    ASSERT_TRUE(record);
    EXPECT_EQ(typeid(*record), c.type);
    EXPECT_TRUE(record->m_name.empty() && record->m_bucket.empty() && record->m_key.empty());
  }
}

TEST(ResRequest, QCloudRecordCarriesItsAppId) {
  const cloud::RequestFactory factory;
  auto configured = factory.create("qcloud");
  // The numeric appid becomes decimal text, and copyFrom copies it between QCloud records.
  configured->parse(Parse(R"({"name":"qcloud","appid":1250000000,"bucket":"b"})"));
  auto copy = factory.create("qcloud");
  copy->copyFrom(configured);
  auto* q = dynamic_cast<qcloud::QCloudRequest*>(copy.get());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->m_appid, "1250000000");
  EXPECT_EQ(q->m_bucket, "b");

  // A later parse without "appid" clears the value stored before.
  configured->parse(Parse(R"({"name":"qcloud"})"));
  EXPECT_EQ(dynamic_cast<qcloud::QCloudRequest&>(*configured).m_appid, "");
}

TEST(ResRequest, JsonOfTheResumeFileComputesTheKeyAndLeavesOutTheSecret) {
  cloud::ResRequest r;
  r.parse(Parse(R"({"name":"aliyun","bucket":"b","region":"r","ak":"AK","sk":"SECRET",
                   "url":"https://127.0.0.1/","folder":"f"})"));
  r.m_md5 = "0123abcd";
  r.setLocalFile(L"/data/\u00e4.jpg");
  Json::Value target(Json::objectValue);
  // toJson computes the key and caches it in m_key. It writes the key under "nameSvr" without the
  // folder, writes the path as UTF-8, and leaves out name, ak, sk and folder.
  r.toJson(target);
  EXPECT_EQ(WriteJson(target),
            "{\"bucket\":\"b\",\"md5\":\"0123abcd\",\"nameSvr\":\"0123abcd.jpg\","
            "\"pathLoc\":\"/data/\xc3\xa4.jpg\",\"region\":\"r\",\"url\":\"https://127.0.0.1/\"}\n");
  EXPECT_EQ(r.m_key, "0123abcd.jpg");
}

}  // namespace
