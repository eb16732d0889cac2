// Uploads to Tencent COS end to end: the real Skyhaul2Nat program, driven
// through its framed JSON protocol in a time zone west of UTC, uploads to
// the local COS peer (tests/peers/cosfront.js), which checks every
// request's signature, the "sha" of every object and the offset of every
// slice. Every stored object is compared byte for byte; the peer's request
// log shows which requests went up.
#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>

#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <locale>
#include <map>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "tests/cloud/qcloud/CosFront.h"
#include "tests/support/HostProcess.h"
#include "tests/support/UploadSession.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

// Slice length the tests expect; slice offsets in the peer's log are checked as multiples of it.
constexpr int64_t kSlice = 524288;
// Largest size sent as one "upload" request: exactly kThreshold bytes takes one request,
// kThreshold + 1 takes slices.
constexpr int64_t kThreshold = 4194304;

// The hex digest goes into the post's md5 field and names the stored object, as in
// docs/<sha1>.bin.
std::string Sha1Of(const std::string& bytes) {
  char* copy = new char[bytes.size() + 1];
  BufferView<char> view(copy, static_cast<int>(bytes.size()));
  bytes.copy(copy, bytes.size());
  return Sha1Hex(view);
}

struct Outcome {
  // Every event read for the upload, in arrival order, ending with the outcome event when there is
  // one.
  std::vector<Json::Value> events;
  std::string last;  // "post_complete", "post_error" or "" (none in time)
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& e : events) n += e["name"].asString() == name;
    return n;
  }
};

// Events until the upload's outcome, or quiet for quietFor.
Outcome Collect(HostProcess& host, std::chrono::milliseconds quietFor = std::chrono::seconds(60)) {
  Outcome out;
  for (;;) {
    // A null event means nothing arrived within quietFor; the loop then ends with last left empty.
    // Events after the outcome stay unread for the next call.
    Json::Value e = host.readEvent(quietFor);
    if (e.isNull()) break;
    out.events.push_back(e);
    const std::string name = e["name"].asString();
    if (name == "post_complete" || name == "post_error") {
      out.last = name;
      break;
    }
  }
  return out;
}

// The "offset=N" of a log line; -1 without one.
int64_t OffsetIn(const std::string& line) {
  // std::stoll stops at the first non-digit, so "offset=9961472 length=38528 200" yields 9961472.
  const size_t at = line.find("offset=");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + 7));
}

class QCloudUploadTest : public ::testing::Test {
 protected:
  // One peer per test, serving only bucket "bk"; if the peer does not come up, the constructor
  // throws and the test fails here.
  void SetUp() override { m_front = std::make_unique<CosFront>(m_dir.file("peer"), std::vector<std::string>{"bk"}); }

  // The program 8 hours west of UTC: a signature that counted local time
  // as UTC would be born expired.
  std::unique_ptr<HostProcess> start(std::map<std::string, std::string> env = {}) {
    // Overrides any TZ the caller passed.
    env["TZ"] = "SKY8";
    return std::make_unique<HostProcess>(env);
  }

  // Defaults match the peer's credentials; tests pass another sk to get a refusal, and folder
  // becomes the key prefix. Cloud is set last, replacing any Cloud already in config.
  void init(HostProcess& host, const std::string& sk = CosFront::kSecretKey, const std::string& folder = "docs",
            Json::Value config = Json::Value(Json::objectValue)) {
    Json::Value cloud;
    cloud["name"] = "qcloud";
    cloud["appid"] = CosFront::kAppId;
    cloud["bucket"] = "bk";
    cloud["ak"] = CosFront::kSecretId;
    cloud["sk"] = sk;
    cloud["folder"] = folder;
    // Only the scheme, host and port of the url count: every request goes
    // to the file's own path.
    cloud["url"] = m_front->url() + "/ignored/path?x=1";
    config["Cloud"] = cloud;
    Json::Value message;
    message["name"] = "init";
    message["config"] = config;
    host.send(message);
  }

  // Writes a local file; returns its path and sets sha1.
  std::string makeFile(const std::string& name, int64_t size, std::string& sha1, unsigned seed = 1) {
    // The same seed gives the same bytes, so each id yields distinct content and a distinct
    // checksum.
    const std::string bytes = TestBytes(static_cast<size_t>(size), seed);
    sha1 = Sha1Of(bytes);
    return m_dir.write(name, bytes);
  }

  void post(HostProcess& host, int id, const std::string& path, const std::string& sha1) {
    Json::Value message;
    message["name"] = "post_file";
    message["id"] = id;
    message["pathLoc"] = path;
    message["lenSvr"] = 0;
    // The SHA-1 hex travels in the field named md5; the tests expect the stored key to be the
    // folder, this text and the local file's extension.
    message["fields"]["md5"] = sha1;
    host.send(message);
  }

  void stop(HostProcess& host, int id) {
    Json::Value message;
    message["name"] = "stop_file";
    message["id"] = id;
    host.send(message);
  }

  // ASSERT inside a helper returns only from the helper; the calling test goes on.
  void expectStored(const std::string& key, const std::string& path) {
    std::string stored;
    ASSERT_TRUE(m_front->fetch("bk", key, stored)) << key;
    const std::string local = ReadFileBytes(path);
    EXPECT_EQ(local.size(), stored.size());
    // The sizes are compared separately so that a length mismatch shows its numbers rather than
    // only a content failure.
    EXPECT_TRUE(local == stored) << "stored object differs from the local file";
  }
  bool isStored(const std::string& key) {
    std::string stored;
    return m_front->fetch("bk", key, stored);
  }

  // Log lines from index from on that start with prefix.
  std::vector<std::string> lines(const std::string& prefix, size_t from) {
    std::vector<std::string> found;
    const auto all = m_front->log();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].rfind(prefix, 0) == 0) found.push_back(all[i]);
    return found;
  }

  TempDir m_dir;
  std::unique_ptr<CosFront> m_front;
};

// One program serves every case; each case records the log length before its post, so only its own
// requests are checked.
TEST_F(QCloudUploadTest, SizesGoUpInOneRequestOrInSlices) {
  struct Case {
    const char* name;
    int64_t size;
    int slices;  // 0: one "op=upload" request
  };
  // 10,000,000 bytes make ceil(10000000 / 524288) = 20 slices, the last at 19 × 524288 = 9961472
  // with 10000000 − 9961472 = 38528 bytes.
  const Case cases[] = {
      {"one byte", 1, 0},
      {"exactly the threshold", kThreshold, 0},
      {"10,000,000 bytes", 10000000, 20},
  };
  auto host = start();
  init(*host);
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = m_front->log().size();
    std::string sha1;
    const std::string path = makeFile("f" + std::to_string(id) + ".bin", c.size, sha1, id);
    post(*host, id, path, sha1);
    const Outcome out = Collect(*host);
    ASSERT_EQ("post_complete", out.last);
    EXPECT_EQ(id, out.events.back()["id"].asInt());
    EXPECT_GE(out.count("post_process"), 1);
    const std::string key = "docs/" + sha1 + ".bin";
    if (c.slices == 0) {
      // With an empty prefix this demands that the log holds exactly one request since from.
      EXPECT_EQ(std::vector<std::string>{"upload " + key + " 200"}, lines("", from));
    } else {
      // A fresh object's init reports offset 0.
      EXPECT_EQ(std::vector<std::string>{"init " + key + " offset=0 200"}, lines("init", from));
      const auto slices = lines("slice", from);
      ASSERT_EQ(static_cast<size_t>(c.slices), slices.size());
      // Slices are logged in order at i × kSlice, so none is skipped, repeated or reordered.
      for (size_t i = 0; i < slices.size(); ++i) EXPECT_EQ(static_cast<int64_t>(i) * kSlice, OffsetIn(slices[i]));
      EXPECT_EQ("slice " + key + " offset=9961472 length=38528 200", slices.back());
    }
    expectStored(key, path);
    ++id;
  }
}

// Slice 3 is held by the peer once half of it arrived; then the program
// is stopped (or killed), and a new post goes on from the service's offset.
TEST_F(QCloudUploadTest, InterruptedInSliceThreeGoesOnFromTheServicesOffset) {
  struct Case {
    const char* name;
    bool kill;
  };
  // stop_file keeps the process running; SIGKILL replaces it with a fresh one that must init
  // again.
  const Case cases[] = {{"stop_file", false}, {"SIGKILL", true}};
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sha1;
    const std::string path = makeFile("cut" + std::to_string(id) + ".bin", 6000000, sha1, id);
    const std::string key = "docs/" + sha1 + ".bin";
    // Added before the program starts. Offset 1048576 is 2 × kSlice, the third slice; "times":1
    // holds it only once, so the later resend passes.
    ASSERT_TRUE(m_front->addFaults(R"([{"op":"slice","offset":1048576,"action":"hold","times":1}])"));
    auto host = start();
    init(*host);
    post(*host, id, path, sha1);
    // Waits until the peer has received part of slice 3 and is holding it.
    ASSERT_TRUE(m_front->waitForLog("held " + key + " offset=1048576"));
    if (c.kill) {
      host->kill();
      // The new process knows nothing of the earlier job, so resuming must rely on the offset the
      // service reports.
      host = start();
      init(*host);
    } else {
      stop(*host, id);
      // Nothing of the stopped job reaches the page.
      const Outcome quiet = Collect(*host, std::chrono::seconds(3));
      // A 3-second quiet window must pass without any outcome event.
      EXPECT_EQ("", quiet.last);
    }
    // The next post waits until the held connection has closed, so the old upload cannot still be
    // writing.
    ASSERT_TRUE(m_front->waitForLog("gone " + key)) << "the connection of slice 3 ends with the program's";
    // Taken after the interruption so that only the resumed post's requests are checked.
    const size_t from = m_front->log().size();
    post(*host, id + 1, path, sha1);
    const Outcome out = Collect(*host);
    ASSERT_EQ("post_complete", out.last);

    const auto inits = lines("init", from);
    ASSERT_EQ(1u, inits.size());
    const int64_t held = OffsetIn(inits[0]);
    // The init's offset is past 1048576 and off the slice grid, so the service kept part of slice
    // 3.
    EXPECT_GT(held, 2 * kSlice) << "half of slice 3 was kept";
    EXPECT_NE(0, held % kSlice) << "the service's offset is off the slice grid";
    const auto slices = lines("slice", from);
    ASSERT_FALSE(slices.empty());
    // The resume restarts at the start of slice 3 (1048576), not at the service's offset.
    EXPECT_EQ(2 * kSlice, OffsetIn(slices.front())) << "slice 3 again from its start, no acknowledged slice";
    // 6,000,000 bytes make ceil(6000000 / 524288) = 12 slices; restarting at the third leaves 12 −
    // 2 = 10.
    EXPECT_EQ(12u - 2u, slices.size());
    expectStored(key, path);
    id += 2;
  }
}

TEST_F(QCloudUploadTest, FailuresEndInOnePostError) {
  struct Case {
    const char* name;
    const char* fault;
    int64_t size;
  };
  // kThreshold + 1 forces slices, and offsets 524288 and 1048576 are the second and third slices;
  // 1000 and 300000 bytes go in one request.
  const Case cases[] = {
      {"500 on a slice", R"({"op":"slice","offset":1048576,"action":"500","times":1})", kThreshold + 1},
      {"connection dropped in a slice", R"({"op":"slice","offset":524288,"action":"cut","times":1})", kThreshold + 1},
      {"500 on the one request", R"({"op":"upload","action":"500","times":1})", 1000},
      {"connection dropped in the one request", R"({"op":"upload","action":"cut","times":1})", 300000},
      {"an error code in a 200 init", R"({"op":"init","action":"error200","times":1})", kThreshold + 1},
      {"an error code in a 200 slice", R"({"op":"slice","offset":0,"action":"error200","times":1})", kThreshold + 1},
  };
  auto host = start();
  init(*host);
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fault fires once and applies only to this case's post.
    ASSERT_TRUE(m_front->addFaults(std::string("[") + c.fault + "]"));
    std::string sha1;
    const std::string path = makeFile("fault" + std::to_string(id) + ".bin", c.size, sha1, id);
    post(*host, id, path, sha1);
    const Outcome out = Collect(*host);
    ASSERT_EQ("post_error", out.last);
    EXPECT_EQ(0u, out.events.back()["value"].asUInt());
    EXPECT_EQ(1, out.count("post_error"));
    EXPECT_EQ(0, out.count("post_complete"));
    // No partial object may remain under the key after an error.
    EXPECT_FALSE(isStored("docs/" + sha1 + ".bin"));
    // Nothing else follows the error.
    EXPECT_TRUE(host->readEvent(std::chrono::milliseconds(300)).isNull());
    ++id;
  }
}

TEST_F(QCloudUploadTest, AWrongSecretKeyIsRefusedByTheService) {
  auto host = start();
  init(*host, "not-the-secret");
  int id = 30;
  // 100 bytes take the one-request path and kThreshold + 10 bytes the sliced path; both must be
  // refused.
  for (int64_t size : {int64_t{100}, kThreshold + 10}) {
    SCOPED_TRACE(size);
    std::string sha1;
    const std::string path = makeFile("w" + std::to_string(id) + ".bin", size, sha1, id);
    const size_t from = m_front->log().size();
    post(*host, id, path, sha1);
    const Outcome out = Collect(*host);
    ASSERT_EQ("post_error", out.last);
    EXPECT_EQ(0u, out.events.back()["value"].asUInt());
    EXPECT_EQ(1, out.count("post_error"));
    // Exactly one refused request is logged for the file.
    EXPECT_EQ(1u, lines("auth docs/" + sha1 + ".bin 403 signature does not match", from).size());
    // The sliced case must stop at the refusal, before any slice is sent.
    EXPECT_TRUE(lines("slice", from).empty());
    EXPECT_FALSE(isStored("docs/" + sha1 + ".bin"));
    ++id;
  }
}

TEST_F(QCloudUploadTest, AFileTheServiceAlreadyHoldsCompletesWithoutSlices) {
  struct Case {
    const char* name;
    const char* fault;    // "": the object is stored by a first upload
    const char* initLog;  // what the init's log line ends with
  };
  // Three ways the service already holds the file: an injected -4018, a real earlier upload, or an
  // init whose offset equals the file size 4194309 (kThreshold + 5).
  const Case cases[] = {
      {"the service answers -4018 to the init", R"({"op":"init","action":"exists","times":1})", " 400 code=-4018"},
      {"uploaded before", "", " 400 code=-4018"},
      {"the init's offset covers the file", R"({"op":"init","action":"whole","times":1})", " offset=4194309 200"}};
  auto host = start();
  init(*host);
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sha1;
    const std::string path = makeFile("again" + std::to_string(id) + ".bin", kThreshold + 5, sha1, id);
    if (*c.fault) {
      ASSERT_TRUE(m_front->addFaults(std::string("[") + c.fault + "]"));
    } else {
      // The first upload uses id + 100 so its id does not clash; once the object is stored, the
      // peer itself answers -4018 to the next init.
      post(*host, id + 100, path, sha1);
      ASSERT_EQ("post_complete", Collect(*host).last);
    }
    // Taken after any first upload, so only the second post's init is counted.
    const size_t from = m_front->log().size();
    post(*host, id, path, sha1);
    const Outcome out = Collect(*host);
    ASSERT_EQ("post_complete", out.last);
    const auto inits = lines("init", from);
    ASSERT_EQ(1u, inits.size());
    EXPECT_NE(std::string::npos, inits[0].find(c.initLog)) << inits[0];
    // The post must complete with no slice.
    EXPECT_TRUE(lines("slice", from).empty()) << "no slice sent";
    ++id;
  }
}

// The file was rewritten after its check and is posted with its stale
// SHA-1. Nothing may be reported stored under that checksum, however the
// service answers, and the resume file another provider left beside the
// file stays as it was.
TEST_F(QCloudUploadTest, NothingIsClaimedStoredForAFileThatIsNotItsChecksum) {
  struct Case {
    const char* name;
    const char* fault;  // "": the slices go up
  };
  const Case cases[] = {
      {"the service answers -4018 to the init", R"({"op":"init","action":"exists","times":1})"},
      {"the init's offset covers the file", R"({"op":"init","action":"whole","times":1})"},
      {"the slices are sent", ""},
  };
  // This resume file must survive byte for byte.
  const std::string foreignResume = R"({"blockCur":1,"md5":"another provider's upload"})";
  auto host = start();
  init(*host);
  int id = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stale;
    const std::string path = makeFile("stale" + std::to_string(id) + ".bin", kThreshold + 5, stale, id);
    // Rewritten under the same name and at the same size with seed id + 1000, so the content no
    // longer matches the stale checksum while its size is unchanged.
    m_dir.write("stale" + std::to_string(id) + ".bin", TestBytes(kThreshold + 5, id + 1000));
    // The resume file sits beside the file, named after its path plus ".cloud.cfg".
    m_dir.write("stale" + std::to_string(id) + ".bin.cloud.cfg", foreignResume);
    if (*c.fault) {
      ASSERT_TRUE(m_front->addFaults(std::string("[") + c.fault + "]"));
    }
    const size_t from = m_front->log().size();
    post(*host, id, path, stale);
    const Outcome out = Collect(*host);
    EXPECT_EQ("post_error", out.last);
    EXPECT_EQ(0u, out.events.back()["value"].asUInt());
    EXPECT_EQ(0, out.count("post_complete"));
    EXPECT_FALSE(isStored("docs/" + stale + ".bin"));
    EXPECT_EQ(foreignResume, ReadFileBytes(path + ".cloud.cfg")) << "not COS's to remove";
    // Slices are ruled out only where the injected fault says the service already holds the
    // object; in the last case only the outcome and the missing object are checked.
    if (*c.fault) {
      EXPECT_TRUE(lines("slice", from).empty());
    }
    ++id;
  }
}

// The page may send the SHA-1 in capitals; the service reads lower-case
// hex. The object is named by the page's text.
TEST_F(QCloudUploadTest, AnUpperCaseChecksumGoesUpInSlices) {
  std::string sha1;
  const std::string path = makeFile("upper.bin", 6000000, sha1);
  // The classic locale keeps the conversion to plain ASCII whatever the environment's locale is.
  const std::string upper = boost::algorithm::to_upper_copy(sha1, std::locale::classic());
  auto host = start();
  init(*host);
  post(*host, 60, path, upper);
  ASSERT_EQ("post_complete", Collect(*host).last);
  // At 6,000,000 bytes the upper-case text passes through the init and every slice.
  expectStored("docs/" + upper + ".bin", path);
}

TEST_F(QCloudUploadTest, AFolderGoesUpUnderAFolderNameWithABlankAndChineseLetters) {
  std::filesystem::create_directories(m_dir.file("tree/sub"));
  struct File {
    std::string path, sha1;
    int64_t size;
    int id;
  };
  std::vector<File> files;
  int id = 100;
  // Sizes 100, 5000000 and 1 under ids 100, 101 and 102; only the 5,000,000-byte file goes up in
  // slices.
  for (int64_t size : {int64_t{100}, int64_t{5000000}, int64_t{1}}) {
    File f{"", "", size, id};
    const std::string bytes = TestBytes(static_cast<size_t>(size), static_cast<uint32_t>(id));
    f.sha1 = Sha1Of(bytes);
    // Odd ids (here only 101) go into tree/sub, the others into tree.
    f.path = m_dir.write((id % 2 ? "tree/sub/f" : "tree/f") + std::to_string(id) + ".dat", bytes);
    files.push_back(f);
    ++id;
  }
  Json::Value folder = FolderOf(60, m_dir.file("tree"));
  for (const File& f : files) AddFolderFile(folder, f.id, f.path, f.size, f.sha1);
  Json::Value message;
  message["name"] = "post_folder";
  message["folder"] = folder;

  auto host = start();
  // The folder with a blank and Chinese letters becomes the key prefix of every file.
  init(*host, CosFront::kSecretKey, "my docs/照片");
  host->send(message);
  int fileCompletions = 0;
  bool folderComplete = false;
  // Reads until the folder-level completion (all true) or 30 seconds of silence; a post_error adds
  // a failure but does not stop the loop.
  for (;;) {
    const Json::Value e = host->readEvent(std::chrono::seconds(30));
    if (e.isNull()) break;
    if (e["name"].asString() == "post_error") ADD_FAILURE() << WriteJson(e);
    if (e["name"].asString() != "post_complete") continue;
    if (!e["all"].asBool()) ++fileCompletions;
    if (e["all"].asBool()) {
      folderComplete = true;
      break;
    }
  }
  EXPECT_TRUE(folderComplete);
  EXPECT_EQ(3, fileCompletions);
  // Keys hold only the folder prefix and the checksum, so the file from tree/sub is expected
  // outside any "sub" segment.
  for (const File& f : files) expectStored("my docs/照片/" + f.sha1 + ".dat", f.path);
}

TEST_F(QCloudUploadTest, TheDebugLogHoldsNoSecret) {
  TempDir state;
  // Points the state directory at a temporary one, so the log is written to state/skyhaul/cos.log
  // as read below.
  auto host = start({{"XDG_STATE_HOME", state.path()}});
  Json::Value config;
  config["Debug"] = true;
  config["LogFile"] = "cos.log";
  init(*host, CosFront::kSecretKey, "docs", config);
  int id = 70;
  // Both the one-request and the sliced paths must be logged without secrets.
  for (int64_t size : {int64_t{100}, kThreshold + 1}) {
    std::string sha1;
    const std::string path = makeFile("logged" + std::to_string(id) + ".bin", size, sha1, id);
    post(*host, id, path, sha1);
    ASSERT_EQ("post_complete", Collect(*host).last);
    ++id;
  }
  // Closing input lets the program exit; waiting for exit code 0 means it has finished writing the
  // log before it is read.
  host->closeInput();
  EXPECT_EQ(0, host->wait(std::chrono::seconds(20)));
  const std::string log = ReadFileBytes(state.path() + "/skyhaul/cos.log");
  EXPECT_NE(std::string::npos, log.find("开始发送块数据")) << "the log was written";
  EXPECT_NE(std::string::npos, log.find("Authorization: <redacted>"));
  EXPECT_EQ(std::string::npos, log.find(CosFront::kSecretKey));
  size_t at = 0;
  // Every occurrence of "Authorization", header or not, must read "Authorization: <redacted>" (25
  // characters); at moves on by one to find the next.
  while ((at = log.find("Authorization", at)) != std::string::npos) {
    EXPECT_EQ(0u, log.compare(at, 25, "Authorization: <redacted>")) << log.substr(at, 60);
    ++at;
  }
}

}  // namespace
