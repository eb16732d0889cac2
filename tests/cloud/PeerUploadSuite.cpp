/*
 * Runs each provider's uploader end to end, one provider per parameter: SetUp starts a StoreFront
 * peer from the provider's script with the bucket "bk", and each test starts a HostProcess, sends
 * it JSON messages (init first, then post_file, stop_file or the folder messages) and collects the
 * events it answers with. Results are checked three ways: the peer's request log (counted by
 * logged from a noted line), the objects the peer stored (expectStored), and the files a run
 * leaves behind, namely the resume file beside the uploaded file and the debug log, neither of
 * which may hold a secret. Faults added to the peer before a post shape its answers to the
 * matching requests, and the debug log is read only after the host has exited.
 */
#include "tests/cloud/PeerUploadSuite.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "tests/support/TestBytes.h"

// Names each parameter by its provider in test output.
void PrintTo(const PeerProvider& provider, std::ostream* out) { *out << provider.name; }

void PeerUploadSuite::SetUp() {
  const PeerProvider& provider = GetParam();
  // The peer keeps its data in the test's temporary folder; a provider may add peer arguments of
  // its own, built from that folder.
  m_front = std::make_unique<StoreFront>(provider.script, m_dir.file(""), std::vector<std::string>{"bk"},
                                         provider.peerArgs ? provider.peerArgs(m_dir.file("")) : std::vector<std::string>{});
}

std::unique_ptr<HostProcess> PeerUploadSuite::startHost() {
  // XDG_STATE_HOME points into the temporary folder, so the host's debug log lands at logFile()
  // and no two runs share one.
  return std::make_unique<HostProcess>(std::map<std::string, std::string>{{"XDG_STATE_HOME", m_dir.file("state")}});
}

std::string PeerUploadSuite::logFile() const { return m_dir.file("state/skyhaul/upload.log"); }

void PeerUploadSuite::init(HostProcess& host, const std::string& folder, const std::string& sk) {
  Json::Value cloud;
  cloud["name"] = GetParam().name;
  cloud["bucket"] = "bk";
  cloud["region"] = GetParam().region;
  cloud["ak"] = StoreFront::kAccessKey;
  cloud["sk"] = sk;
  // The endpoint is the provider's own form of URL for bucket "bk" at the peer's port.
  cloud["url"] = GetParam().url("bk", m_front->port());
  cloud["folder"] = folder;
  Json::Value message;
  message["name"] = "init";
  message["config"]["Cloud"] = cloud;
  // Debug makes the signers write their captions to the log, which the tests then search for
  // secrets.
  message["config"]["Debug"] = true;
  message["config"]["LogFile"] = "upload.log";
  host.send(message);
}

std::string PeerUploadSuite::makeFile(const std::string& name, int64_t size, std::string& md5, unsigned seed) {
  // Seeded bytes, so different seeds give different contents and thus a different md5 and object
  // key.
  std::string bytes = TestBytes(static_cast<size_t>(size), seed);
  md5 = Md5Hex(bytes);
  return m_dir.write(name, bytes);
}

void PeerUploadSuite::post(HostProcess& host, int id, const std::string& path, const std::string& md5,
                           int64_t lenSvr) {
  Json::Value message;
  message["name"] = "post_file";
  message["id"] = id;
  message["pathLoc"] = path;
  // The amount the page reports as already on the server; the resume tests pass the bytes of the
  // parts the earlier run finished.
  message["lenSvr"] = static_cast<Json::Int64>(lenSvr);
  message["fields"]["md5"] = md5;
  host.send(message);
}

void PeerUploadSuite::stop(HostProcess& host, int id) {
  Json::Value message;
  message["name"] = "stop_file";
  message["id"] = id;
  host.send(message);
}

std::string PeerUploadSuite::partDigest(const std::string& bytes) const {
  // Providers without a part digest of their own use the SHA-1 of the part's bytes.
  return GetParam().partDigest ? GetParam().partDigest(bytes) : Sha1Hex(bytes);
}

void PeerUploadSuite::expectStored(const std::string& key, const std::string& path) {
  std::string stored;
  ASSERT_TRUE(m_front->fetch("bk", key, stored)) << key;
  const std::string local = ReadFileBytes(path);
  // Size first, so a length mismatch is reported without comparing the bytes.
  EXPECT_EQ(local.size(), stored.size());
  EXPECT_TRUE(local == stored) << "stored object differs from the local file";
}

int PeerUploadSuite::logged(const std::string& text, size_t from) const {
  auto lines = m_front->log();
  int n = 0;
  // Counts only lines from index from on, so a test can look at just the requests made after it
  // noted the log's size.
  for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(text) != std::string::npos;
  return n;
}

namespace {

// What stands for the secret key: the key itself, and any Authorization
// value (an OSS one starts "OSS " + access key + ":", a BCE one with
// "bce-auth-v1/", and others hold their provider's authorizationMark); the
// signers' captions of the signing key, the signature and the Authorization
// value, and the signature a refusal echoes, must be followed by
// "<redacted>" alone (in the log, after the provider's captionBreak).
void ExpectNoSecret(const std::string& text, const std::string& what, const PeerProvider& provider) {
  SCOPED_TRACE(what);
  EXPECT_EQ(std::string::npos, text.find(StoreFront::kSecretKey));
  if (provider.authorizationMark) {
    EXPECT_EQ(std::string::npos, text.find(provider.authorizationMark));
  }
  EXPECT_EQ(std::string::npos, text.find(std::string("OSS ") + StoreFront::kAccessKey));
  EXPECT_EQ(std::string::npos, text.find("bce-auth-v1/"));
  // Every occurrence of a caption, not only the first, must be followed by the provider's break
  // and then "<redacted>".
  for (const char* caption : {"加密凭证：", "SigningKey：", "Signature：", "认证字符串：", "<SignatureProvided>"}) {
    // The error document a refusal echoes has no break.
    const std::string brk = caption[0] == '<' ? "" : provider.captionBreak;
    for (size_t at = text.find(caption); at != std::string::npos; at = text.find(caption, at + 1)) {
      size_t value = at + std::string(caption).size();
      EXPECT_EQ(0, text.compare(value, brk.size(), brk)) << text.substr(at, 80);
      value += brk.size();
      EXPECT_EQ(0, text.compare(value, 10, "<redacted>")) << text.substr(at, 80);
    }
  }
}

}  // namespace

TEST_P(PeerUploadSuite, SizesGoUpWholeInOneRequestOrInParts) {
  // Sizes up to the threshold go in one PUT; larger ones go by initiate, parts and complete.
  const int64_t threshold = GetParam().threshold;
  struct Case {
    const char* name;
    int64_t size;
  };
  const Case cases[] = {
      {"one byte", 1},
      {"exactly the threshold", threshold},
      {"one byte more", threshold + 1},
      {"12 MiB", 12 * 1048576},
      {"40 MiB", 40 * 1048576},
  };
  auto host = startHost();
  init(*host);
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests made before this case's post are left out of the counts.
    size_t logStart = m_front->log().size();
    std::string md5;
    std::string path = makeFile(std::string("f") + std::to_string(id) + ".bin", c.size, md5, id);
    post(*host, id, path, md5);
    Outcome out = collect(*host);
    ASSERT_EQ("post_complete", out.last);
    EXPECT_EQ(id, out.events.back()["id"].asInt());
    EXPECT_GE(out.count("post_process"), 1);
    if (c.size > threshold) {
      // One post_part event per part, and the event just before post_complete carries the full
      // size.
      EXPECT_EQ(parts(c.size), out.count("post_part"));
      EXPECT_EQ(c.size, out.events[out.events.size() - 2]["lenSvr"].asInt64()) << "last part confirms all";
      EXPECT_EQ(1, logged("?uploads 200", logStart));
      EXPECT_EQ(parts(c.size), logged("partNumber=", logStart));
      EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg")) << "resume file removed after complete";
    } else {
      EXPECT_EQ(0, out.count("post_part"));
      // Objects go under md5 + ".bin" with no folder, since init sets none.
      EXPECT_EQ(1, logged("PUT bk /" + md5 + ".bin 200", logStart));
    }
    expectStored(md5 + ".bin", path);
    ++id;
  }
  // Closing the host's input ends it; it must exit with 0 before its log is read.
  host->closeInput();
  EXPECT_EQ(0, host->wait(std::chrono::seconds(20)));
  const std::string log = ReadFileBytes(logFile());
  EXPECT_NE(std::string::npos, log.find("<redacted>")) << "the signers logged";
  ExpectNoSecret(log, "debug log", GetParam());
}

TEST_P(PeerUploadSuite, AWrongSecretKeyIsRefusedByThePeer) {
  auto host = startHost();
  init(*host, "", "not-the-secret");
  int id = 10;
  // One size goes in a single PUT and the other starts a multipart upload; each meets the wrong
  // key.
  for (int64_t size : {int64_t{100}, GetParam().threshold + 10}) {
    SCOPED_TRACE(size);
    std::string md5;
    std::string path = makeFile("w" + std::to_string(id) + ".bin", size, md5, id);
    post(*host, id, path, md5);
    Outcome out = collect(*host);
    ASSERT_EQ("post_error", out.last);
    EXPECT_EQ(0u, out.events.back()["value"].asUInt());
    std::string stored;
    EXPECT_FALSE(m_front->fetch("bk", md5 + ".bin", stored));
    ++id;
  }
  // Two posts and two refusals: each post stops at its first refused request.
  EXPECT_EQ(2, logged(" 403"));
  host->closeInput();
  EXPECT_EQ(0, host->wait(std::chrono::seconds(20)));
  const std::string log = ReadFileBytes(logFile());
  // S3 and OSS echo the refused signature in their error documents.
  if (GetParam().refusalEcho) {
    EXPECT_NE(std::string::npos, log.find(GetParam().refusalEcho)) << log;
  }
  ExpectNoSecret(log, "debug log of refused requests", GetParam());
}

TEST_P(PeerUploadSuite, StoppedAfterTwoPartsResumesWithTheRest) {
  std::string md5;
  // 4 * kPart + 100 bytes make five parts, the last of 100 bytes.
  std::string path = makeFile("resume.bin", 4 * kPart + 100, md5);
  // Part 3 is held long enough for the stop to arrive while it is sent.
  ASSERT_TRUE(m_front->addFaults(R"([{"match":"partNumber=3&","action":"slow","delayMs":4000,"times":1}])"));
  {
    auto host = startHost();
    init(*host);
    post(*host, 5, path, md5);
    // Collects until the event that reports two parts on the server, lenSvr 2 * kPart.
    Outcome first = collect(*host, [](const Json::Value& e) {
      return e["name"].asString() == "post_part" && e["lenSvr"].asInt64() == 2 * kPart;
    });
    ASSERT_EQ(2, first.count("post_part"));
    Json::Value stop;
    stop["name"] = "stop_file";
    stop["id"] = 5;
    host->send(stop);
    // Nothing more of that job reaches the page.
    Outcome after = collect(*host, nullptr, std::chrono::seconds(6));
    EXPECT_EQ("", after.last);
    EXPECT_EQ(0, after.count("post_part"));
    host->closeInput();
    EXPECT_EQ(0, host->wait(std::chrono::seconds(20)));
  }
  ExpectNoSecret(ReadFileBytes(logFile()), "debug log of the stopped run", GetParam());
  // The stop leaves the resume file standing at blockCur 2.
  ASSERT_TRUE(std::filesystem::exists(path + ".cloud.cfg"));
  const std::string resume = ReadFileBytes(path + ".cloud.cfg");
  ExpectNoSecret(resume, "resume file", GetParam());
  Json::Value saved;
  ASSERT_TRUE(ReadJson(resume, saved));
  EXPECT_EQ(2, saved["blockCur"].asInt());
  EXPECT_EQ(md5 + ".bin", saved["key"].asString());

  size_t logStart = m_front->log().size();
  auto host = startHost();
  init(*host);
  // The page reports the two finished parts; the upload id and part list come from the resume
  // file.
  post(*host, 6, path, md5, 2 * kPart);
  Outcome second = collect(*host);
  ASSERT_EQ("post_complete", second.last);
  // Counts start at logStart, so requests of the stopped run are not counted.
  EXPECT_EQ(0, logged("?uploads", logStart)) << "no new initiate";
  EXPECT_EQ(0, logged("partNumber=1&", logStart));
  EXPECT_EQ(0, logged("partNumber=2&", logStart));
  EXPECT_EQ(3, logged("partNumber=", logStart)) << "parts 3, 4 and 5 only";
  EXPECT_EQ(3, second.count("post_part"));
  expectStored(md5 + ".bin", path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
}

TEST_P(PeerUploadSuite, KilledInTheMiddleOfAPartResumesInANewProgram) {
  std::string md5;
  // 3 * kPart + 7 bytes make four parts; the peer holds part 2 for 3 s.
  std::string path = makeFile("killed.bin", 3 * kPart + 7, md5);
  ASSERT_TRUE(m_front->addFaults(R"([{"match":"partNumber=2&","action":"slow","delayMs":3000,"times":1}])"));
  {
    auto host = startHost();
    init(*host);
    post(*host, 1, path, md5);
    Outcome first = collect(*host, [](const Json::Value& e) { return e["name"].asString() == "post_part"; });
    ASSERT_EQ(1, first.count("post_part"));
    host->kill();  // SIGKILL while part 2 is on its way
  }
  size_t logStart = m_front->log().size();
  auto host = startHost();
  init(*host);
  // Only part 1 finished before the kill, so the page reports kPart bytes and the new program
  // resumes from the file the killed one wrote.
  post(*host, 2, path, md5, kPart);
  Outcome second = collect(*host);
  ASSERT_EQ("post_complete", second.last);
  EXPECT_EQ(0, logged("?uploads", logStart));
  EXPECT_EQ(0, logged("partNumber=1&", logStart));
  expectStored(md5 + ".bin", path);
}

TEST_P(PeerUploadSuite, ARefusedCompleteIsSentAloneByTheNextPost) {
  std::string md5;
  std::string path = makeFile("merge.bin", 2 * kPart + 3, md5);
  // The first complete is refused with 500, so every part is on the peer but no object is.
  ASSERT_TRUE(m_front->addFaults(R"({"match":"?uploadId=","method":"POST","action":"500","times":1})"));
  auto host = startHost();
  init(*host);
  post(*host, 1, path, md5);
  ASSERT_EQ("post_error", collect(*host).last);
  // A refused complete keeps the resume file.
  ASSERT_TRUE(std::filesystem::exists(path + ".cloud.cfg"));

  size_t logStart = m_front->log().size();
  // 2 * kPart + 3 bytes are three parts, and the page reports all of them on the server.
  post(*host, 2, path, md5, 3 * kPart);
  ASSERT_EQ("post_complete", collect(*host).last);
  const auto lines = m_front->log();
  // Exactly one request follows, the complete of the stored upload id, with no initiate or part.
  ASSERT_EQ(logStart + 1, lines.size()) << "only the complete";
  EXPECT_EQ(0u, lines.back().find("POST bk /" + md5 + ".bin?uploadId="));
  expectStored(md5 + ".bin", path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
}

TEST_P(PeerUploadSuite, ResumeFilesOfAnotherUploadAreIgnored) {
  std::string md5;
  const int64_t size = kPart + 5;  // two parts at every threshold
  std::string path = makeFile("foreign.bin", size, md5);
  struct Case {
    const char* name;
    const char* member;  // changed member; nullptr: the text is not JSON
    Json::Value value;
    bool used;
  };
  // Only the unchanged file is used; a changed size, md5, bucket or host, or text that does not
  // parse, makes the upload start afresh.
  std::vector<Case> cases = {
      {"as this upload writes it", "md5", Json::Value(md5), true},
      {"another size", "fileLenLoc", Json::Value(static_cast<Json::Int64>(size + 1)), false},
      {"another md5", "md5", Json::Value("00000000000000000000000000000000"), false},
      {"another bucket", "bucket", Json::Value("other"), false},
      {"another host", "host", Json::Value(GetParam().url("bk", 1)), false},
      {"not JSON", nullptr, Json::Value(), false},
  };
  // The key is checked only where the provider's keys hold the folder.
  if (GetParam().folderInKey) {
    cases.push_back({"another key (another folder)", "key", Json::Value("old folder/" + md5 + ".bin"), false});
  }
  auto host = startHost();
  init(*host);
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A resume file as this upload would write it after part 1 of 2 (the
    // upload id unknown to the peer), then one member changed.
    Json::Value resume;
    resume["blockCount"] = 2;
    resume["blockCur"] = 1;
    Json::Value block;
    block["etag"] = "0123456789ABCDEF0123456789ABCDEF";
    block["index"] = 1;
    // The digest of part 1's bytes as the provider records it, so the part check passes and only
    // the changed member decides.
    block["md5Loc"] = partDigest(ReadFileBytes(path).substr(0, kPart));
    resume["blocks"].append(block);
    resume["bucket"] = "bk";
    resume["fileLenLoc"] = static_cast<Json::Int64>(size);
    resume["fileLenSvr"] = static_cast<Json::Int64>(kPart);
    resume["lenSvr"] = static_cast<Json::Int64>(kPart);
    resume["host"] = GetParam().url("bk", m_front->port());
    resume["key"] = md5 + ".bin";
    resume["md5"] = md5;
    resume["nameSvr"] = md5 + ".bin";
    resume["pathLoc"] = path;
    resume["region"] = GetParam().region;
    // An upload id the peer does not know, so a file that is used shows up as a 404 on part 2.
    resume["uploadId"] = "no-such-upload";
    resume["url"] = resume["host"];
    // The comma expression changes the one member before the file is written.
    std::string text = c.member ? (resume[c.member] = c.value, WriteJson(resume)) : "{not json";
    std::ofstream(path + ".cloud.cfg", std::ios::binary | std::ios::trunc) << text;

    size_t logStart = m_front->log().size();
    post(*host, id, path, md5, kPart);
    Outcome out = collect(*host);
    if (c.used) {
      EXPECT_EQ(0, logged("?uploads", logStart));
      EXPECT_EQ(1, logged("partNumber=2&uploadId=no-such-upload 404", logStart)) << "the stored upload id";
      EXPECT_EQ("post_error", out.last);
    } else {
      ASSERT_EQ("post_complete", out.last);
      EXPECT_EQ(1, logged("?uploads 200", logStart)) << "a fresh initiate";
      EXPECT_EQ(1, logged("partNumber=1&", logStart));
      EXPECT_EQ(0, logged("no-such-upload", logStart));
      expectStored(md5 + ".bin", path);
    }
    ++id;
  }
}

TEST_P(PeerUploadSuite, AResumeAcrossAFolderChangeStartsAfresh) {
  if (!GetParam().folderInKey) GTEST_SKIP() << "the folder is no part of this provider's keys";
  std::string md5;
  std::string path = makeFile("moved.bin", 2 * kPart + 1, md5);
  // Part 2 is refused under folder "old", leaving a resume file whose key holds that folder.
  ASSERT_TRUE(m_front->addFaults(R"({"match":"partNumber=2&","action":"500","times":1})"));
  {
    auto host = startHost();
    init(*host, "old");
    post(*host, 1, path, md5);
    ASSERT_EQ("post_error", collect(*host).last);
  }
  ASSERT_TRUE(std::filesystem::exists(path + ".cloud.cfg"));
  size_t logStart = m_front->log().size();
  auto host = startHost();
  init(*host, "new");
  // The same file under folder "new": the key no longer matches, so the run initiates afresh under
  // /new/.
  post(*host, 2, path, md5, kPart);
  ASSERT_EQ("post_complete", collect(*host).last);
  EXPECT_EQ(1, logged("/new/" + md5 + ".bin?uploads 200", logStart));
  EXPECT_EQ(0, logged("/old/", logStart));
  expectStored("new/" + md5 + ".bin", path);
}

TEST_P(PeerUploadSuite, ServerFaultsEndInOnePostError) {
  struct Case {
    std::string name;
    std::string fault;
    int64_t size;
    bool keepsResume;
  };
  // 2 * kPart + 1 bytes, three parts.
  const int64_t multipart = 2 * kPart + 1;
  // Refusals of a part or the complete keep the file for a later resume; a failed single PUT or
  // initiate leaves none.
  std::vector<Case> cases = {
      {"500 on a part", R"({"match":"partNumber=2&","action":"500","times":1})", multipart, true},
      {"connection cut in the middle of a part", R"({"match":"partNumber=1&","action":"cut","times":1})",
       multipart, true},
      {"500 on the single PUT", R"({"method":"PUT","action":"500","times":1})", 1000, false},
      {"single PUT answered 200 with an error document", R"({"method":"PUT","action":"error200","times":1})", 1000,
       false},
      {"500 on the complete", R"({"match":"?uploadId=","method":"POST","action":"500","times":1})", multipart, true},
      {"complete answered 200 with an error document",
       R"({"match":"?uploadId=","method":"POST","action":"error200","times":1})", multipart, true},
      {"initiate refused", R"({"match":"?uploads","action":"500","times":1})", multipart, false},
      // The store completed or aborted the upload: its resume file is of no
      // more use.
      {"404 NoSuchUpload on a part", R"({"match":"partNumber=2&","action":"nosuchupload","times":1})", multipart,
       false},
      {"404 NoSuchUpload on the complete", R"({"match":"?uploadId=","method":"POST","action":"nosuchupload","times":1})",
       multipart, false},
      {"initiate answered 200 with an error document", R"({"match":"?uploads","action":"error200","times":1})",
       multipart, false},
  };
  // Each provider's malformed initiate answers come as a 200 reply with that body, and must end
  // like a refused initiate, with no resume file.
  for (const InitiateFault& f : GetParam().badInitiates) {
    Json::Value fault;
    fault["match"] = "?uploads";
    fault["action"] = "reply";
    fault["body"] = f.body;
    fault["times"] = 1;
    cases.push_back({f.name, WriteJson(fault), multipart, false});
  }
  auto host = startHost();
  init(*host);
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fault fires once, on this case's post only.
    ASSERT_TRUE(m_front->addFaults(c.fault));
    std::string md5;
    std::string path = makeFile("fault" + std::to_string(id) + ".bin", c.size, md5, id);
    post(*host, id, path, md5);
    Outcome out = collect(*host);
    ASSERT_EQ("post_error", out.last);
    EXPECT_EQ(0u, out.events.back()["value"].asUInt());
    EXPECT_EQ(1, out.count("post_error"));
    EXPECT_EQ(0, out.count("post_complete"));
    EXPECT_EQ(c.keepsResume, std::filesystem::exists(path + ".cloud.cfg"));
    // Nothing else follows the error.
    EXPECT_TRUE(host->readEvent(std::chrono::milliseconds(300)).isNull());
    std::string stored;
    // No object is stored under the file's key after any of these faults.
    EXPECT_FALSE(m_front->fetch("bk", md5 + ".bin", stored));
    ++id;
  }
}

TEST_P(PeerUploadSuite, APartSentWithOtherBytesThanTheFileHoldsAtItsResumeIsNeverKept) {
  struct Case {
    const char* name;
    // What becomes of the resume file the stopped run left.
    std::function<void(Json::Value& resume)> edit;
    // The resume refuses the upload (it starts afresh on the next post);
    // else it starts afresh at once.
    bool refused;
  };
  const Case cases[] = {
      {"its part digests as recorded", [](Json::Value&) {}, true},
      {"a resume file without part digests (written before they were recorded)",
       [](Json::Value& resume) {
         for (Json::Value& block : resume["blocks"]) block["md5Loc"] = "";
       },
       false},
  };
  int id = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string md5;
    const std::string path = makeFile("changed" + std::to_string(id) + ".bin", 3 * kPart + 100, md5, id);
    const std::string bytes = ReadFileBytes(path);
    // Part 1 goes up while the file holds other bytes there; the run is
    // stopped while part 2 is held, and the file is put back.
    std::string changed = bytes;
    // Seven bytes at offset 1000 are replaced, so the file keeps its size.
    changed.replace(1000, 7, "changed");
    m_dir.write("changed" + std::to_string(id) + ".bin", changed);
    // Part 2 is held 4 s so the stop arrives while it is sent, leaving only part 1 acknowledged.
    ASSERT_TRUE(m_front->addFaults(R"({"match":"partNumber=2&","action":"slow","delayMs":4000,"times":1})"));
    {
      auto host = startHost();
      init(*host);
      post(*host, id, path, md5);
      const Outcome first = collect(*host, [](const Json::Value& e) { return e["name"].asString() == "post_part"; });
      ASSERT_EQ(1, first.count("post_part"));
      stop(*host, id);
      host->closeInput();
      EXPECT_EQ(0, host->wait(std::chrono::seconds(20)));
    }
    // The file is put back, so its md5 is again the one the page sends.
    m_dir.write("changed" + std::to_string(id) + ".bin", bytes);
    Json::Value resume;
    ASSERT_TRUE(ReadJson(ReadFileBytes(path + ".cloud.cfg"), resume));
    ASSERT_EQ(1, resume["blockCur"].asInt());
    c.edit(resume);
    m_dir.write("changed" + std::to_string(id) + ".bin.cloud.cfg", WriteJson(resume));

    // The page resumes with the file's own (right) checksum.
    auto host = startHost();
    init(*host);
    size_t logStart = m_front->log().size();
    post(*host, id + 1, path, md5, kPart);
    Outcome resumed = collect(*host);
    // With part digests recorded, the resumed run refuses the upload: an error, no complete, and
    // the resume file dropped; the following post then starts afresh.
    if (c.refused) {
      ASSERT_EQ("post_error", resumed.last) << "never an object of other bytes";
      EXPECT_EQ(0u, resumed.events.back()["value"].asUInt());
      EXPECT_EQ(0, logged("?uploadId=", logStart)) << "no complete";
      EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg")) << "dropped";
      std::string stored;
      EXPECT_FALSE(m_front->fetch("bk", md5 + ".bin", stored));
      logStart = m_front->log().size();
      post(*host, id + 2, path, md5, kPart);
      resumed = collect(*host);
    }
    ASSERT_EQ("post_complete", resumed.last);
    EXPECT_EQ(1, logged("?uploads 200", logStart)) << "afresh";
    // 3 * kPart + 100 bytes are four parts, and all of them are sent again.
    EXPECT_EQ(4, resumed.count("post_part"));
    expectStored(md5 + ".bin", path);
    // Each case uses the ids id, id + 1 and id + 2.
    id += 3;
  }
}

TEST_P(PeerUploadSuite, ACompleteRefusedForGoodStartsAfreshOnTheNextPost) {
  struct Case {
    const char* name;
    const char* fault;
    const char* refusal;  // the complete's status in the peer's log
  };
  const Case cases[] = {
      // The store keeps the part, under another tag than the one it answered.
      {"a part answered 200 with a bogus ETag", R"({"match":"partNumber=1&","action":"bogus-etag","times":1})",
       " 400"},
      {"the upload forgotten by the store before the complete",
       R"({"match":"?uploadId=","method":"POST","action":"forget","times":1})", " 404"},
      {"a part answered 200 that the store never kept",
       R"({"match":"partNumber=1&","action":"reply","headers":{"ETag":"\"0123456789abcdef0123456789abcdef\""},)"
       R"("times":1})",
       " 400"},
  };
  const int64_t size = 2 * kPart + 1;
  auto host = startHost();
  init(*host);
  int id = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string md5;
    const std::string path = makeFile("refused" + std::to_string(id) + ".bin", size, md5, id);
    ASSERT_TRUE(m_front->addFaults(c.fault));
    size_t logStart = m_front->log().size();
    post(*host, id, path, md5);
    const Outcome refused = collect(*host);
    ASSERT_EQ("post_error", refused.last);
    EXPECT_EQ(0u, refused.events.back()["value"].asUInt());
    const auto lines = m_front->log();
    // The last request was the complete, refused with the case's status.
    ASSERT_GT(lines.size(), logStart);
    EXPECT_NE(std::string::npos, lines.back().find("?uploadId=")) << lines.back();
    EXPECT_NE(std::string::npos, lines.back().find(c.refusal)) << lines.back();
    EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg")) << "the same complete would be refused for ever";

    // The page reports every part on the server.
    logStart = m_front->log().size();
    post(*host, id + 1, path, md5, size);
    ASSERT_EQ("post_complete", collect(*host).last);
    EXPECT_EQ(1, logged("?uploads 200", logStart)) << "afresh";
    // Every part goes up again under a new upload, though the page said all were on the server.
    EXPECT_EQ(parts(size), logged("partNumber=", logStart));
    expectStored(md5 + ".bin", path);
    // Two ids per case.
    id += 2;
  }
}

TEST_P(PeerUploadSuite, AFolderWithBlanksAndChineseLettersIsCheckedAndGoesUpUnderItsFolder) {
  // "照片 2024": the local folder, and the "Cloud" folder the objects go to.
  const std::string name = "\xe7\x85\xa7\xe7\x89\x87 2024";
  std::filesystem::create_directories(std::filesystem::path(m_dir.file(name + "/sub")));
  std::map<int, std::string> paths, md5s;  // by idLoc
  Json::Value folder = FolderOf(60, m_dir.file(name));
  int idLoc = 100;
  // Three files: a small one, one just past the threshold, and one of a single byte; those with an
  // odd idLoc go into sub/.
  for (int64_t size : {int64_t{100}, GetParam().threshold + 3, int64_t{1}}) {
    std::string bytes = TestBytes(static_cast<size_t>(size), static_cast<uint32_t>(idLoc));
    md5s[idLoc] = Md5Hex(bytes);
    paths[idLoc] = m_dir.write(name + (idLoc % 2 ? "/sub/" : "/") + "f " + std::to_string(idLoc) + ".dat", bytes);
    AddFolderFile(folder, idLoc, paths[idLoc], size, "");
    ++idLoc;
  }
  auto host = startHost();
  init(*host, "my docs/" + name);
  // The Cloud folder prefixes the key only where provider keys hold the folder; sub/ never becomes
  // part of the key.
  const std::string stored = GetParam().folderInKey ? "my docs/" + name + "/" : "";

  // "check_folder": each file's digest, then the folder's end.
  Json::Value check = folder;
  check["name"] = "check_folder";
  host->send(check);
  std::map<int, std::string> reported;
  // Events other than md5_complete are skipped; the one with all set ends the folder.
  for (Json::Value e = host->readEvent(std::chrono::seconds(30));; e = host->readEvent(std::chrono::seconds(30))) {
    ASSERT_FALSE(e.isNull());
    if (e["name"].asString() != "md5_complete") continue;
    if (e["all"].asBool()) break;
    reported[e["id_f"].asInt()] = e["md5"].asString();
  }
  EXPECT_EQ(md5s, reported);
  // The reported digests go into the folder's entries for the post.
  for (Json::Value& entry : folder["files"]) entry["md5"] = reported[entry["idLoc"].asInt()];

  Json::Value message;
  message["name"] = "post_folder";
  message["folder"] = folder;
  host->send(message);
  bool all = false;
  int completed = 0;
  // At most 400 events, each awaited up to 30 s; any post_error fails the test at once.
  for (int i = 0; i < 400 && !all; ++i) {
    Json::Value e = host->readEvent(std::chrono::seconds(30));
    ASSERT_FALSE(e.isNull());
    ASSERT_NE("post_error", e["name"].asString()) << WriteJson(e);
    if (e["name"].asString() == "post_complete") {
      if (e["all"].asBool()) all = true;
      else ++completed;
    }
  }
  EXPECT_TRUE(all);
  // One post_complete per file, then one with all set.
  EXPECT_EQ(3, completed);
  for (const auto& [id, md5] : md5s) expectStored(stored + md5 + ".dat", paths[id]);
}
