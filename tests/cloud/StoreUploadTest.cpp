/*
 * Implements the block-upload suite's steps. Each step starts the program with a fixed time zone
 * and its own state directory, inits it into a folder, and posts files as JSON messages. It then
 * collects the events and checks the peer's stored objects and log, plus the ".cloud.cfg" resume
 * file beside each uploaded file. Faults are added to the peer before the program starts. The
 * stall and resume steps build on one another: stopWhileBlock3IsSent uses uploadUntilBlock3Stalls,
 * and expectFinishFaults uses resumeUpload.
 */
#include "tests/cloud/StoreUploadTest.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "foundation/JsonText.h"

// TZ and XDG_STATE_HOME are set after copying env, so a caller cannot override them. Every program
// shares the state directory under m_dir.
std::unique_ptr<HostProcess> StoreUploadTest::startHost(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> all = env;
  all["TZ"] = "SKY8";
  all["XDG_STATE_HOME"] = m_dir.file("state");
  return std::make_unique<HostProcess>(all);
}

void StoreUploadTest::init(HostProcess& host, const std::string& sk) { PeerUploadSuite::init(host, "photos", sk); }

// Events post_part with lenSvr 4194304, 8388608 and 10000000 give exactly those three values, in
// order.
std::vector<int64_t> StoreUploadTest::Parts(const Outcome& out) {
  std::vector<int64_t> parts;
  for (const auto& e : out.events)
    if (e["name"].asString() == "post_part") parts.push_back(e["lenSvr"].asInt64());
  return parts;
}

// Checks the log once per 20 ms until a line holds text or the deadline passes.
bool StoreUploadTest::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (logged(text) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Blank lines are skipped because find("") always matches, which would fail every
// expectNoSecretIn.
std::vector<std::string> StoreUploadTest::secrets() const {
  std::vector<std::string> out;
  std::ifstream in(m_dir.file("requests.log.secrets"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

void StoreUploadTest::expectNoSecretIn(const std::string& text) const {
  // Each secret found is named in its own failure message.
  for (const std::string& secret : secrets()) EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
}

void StoreUploadTest::expectUploaded(HostProcess& host, int id, int64_t size, const std::vector<int64_t>& parts) {
  std::string md5;
  // The file name and the content seed both come from id, and makeFile fills md5, which names both
  // the post and the stored key.
  const std::string path = makeFile("f" + std::to_string(id) + ".bin", size, md5, id);
  post(host, id, path, md5);
  const Outcome out = collect(host);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(id, out.events.back()["id"].asInt());
  EXPECT_GE(out.count("post_process"), 1);
  EXPECT_EQ(parts, Parts(out));
  expectStored(key(md5), path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg")) << "no resume file left";
}

// An empty fault adds nothing, so the error comes only from the secret key or the size.
void StoreUploadTest::expectOnePostError(const std::string& fault, const std::string& sk, int64_t size, int id) {
  if (!fault.empty()) {
    ASSERT_TRUE(m_front->addFaults(fault));
  }
  auto host = startHost();
  init(*host, sk);
  std::string md5;
  const std::string path = makeFile("fault" + std::to_string(id) + ".bin", size, md5, id);
  post(*host, id, path, md5);
  const Outcome out = collect(*host);
  ASSERT_EQ("post_error", out.last);
  EXPECT_EQ(0u, out.events.back()["value"].asUInt());
  EXPECT_EQ(1, out.count("post_error"));
  // Waits 500 ms for another event; a null value means none came.
  EXPECT_TRUE(host->readEvent(std::chrono::milliseconds(500)).isNull()) << "nothing after the error";
  std::string stored;
  // Nothing may be stored under the file's key in bucket "bk".
  EXPECT_FALSE(m_front->fetch("bk", key(md5), stored));
}

// EXPECT instead of ASSERT because gtest's ASSERT needs a void function.
std::unique_ptr<HostProcess> StoreUploadTest::uploadUntilBlock3Stalls(const std::string& path, const std::string& md5,
                                                                      int id, const std::string& fault,
                                                                      const std::string& stallText) {
  EXPECT_TRUE(m_front->addFaults(fault));
  auto host = startHost();
  init(*host);
  post(*host, id, path, md5);
  // Stops collecting at the post_part reporting 2 * 4194304 = 8388608 bytes, i.e. the second block
  // confirmed.
  const Outcome before = collect(*host, [](const Json::Value& e) {
    return e["name"].asString() == "post_part" && e["lenSvr"].asInt64() == 2 * kBlock;
  });
  EXPECT_EQ(2, before.count("post_part"));
  // The stall line in the log shows the peer holds block 3 half read.
  EXPECT_TRUE(waitForLog(stallText, std::chrono::seconds(60)));
  return host;
}

PeerUploadSuite::Outcome StoreUploadTest::resumeUpload(const std::string& path, const std::string& md5, int id,
                                                       int64_t lenSvr) {
  auto host = startHost();
  init(*host);
  // lenSvr is passed with the post as the page's count of bytes already on the server.
  post(*host, id, path, md5, lenSvr);
  return collect(*host);
}

void StoreUploadTest::plantResumeFile(const std::string& path, const std::string& md5, int64_t size, int blockCur,
                                      const Json::Value& record, const std::string& url) const {
  Json::Value resume;
  // Rounds up: a 10,000,000-byte file gives (10000000 + 4194303) / 4194304 = 3 blocks.
  resume["blockCount"] = static_cast<int>((size + kBlock - 1) / kBlock);
  resume["blockCur"] = blockCur;
  resume["blocks"] = Json::Value(Json::arrayValue);
  // append returns the stored copy, so each copy gets its own index and record itself stays
  // unchanged.
  for (int i = 0; i < blockCur; ++i) resume["blocks"].append(record)["index"] = i;
  resume["bucket"] = "bk";
  resume["fileLenLoc"] = static_cast<Json::Int64>(size);
  // blockCur 2 gives 8388608 bytes confirmed; kBlock is int64_t, so the product cannot overflow
  // int.
  resume["fileLenSvr"] = static_cast<Json::Int64>(blockCur * kBlock);
  resume["lenSvr"] = static_cast<Json::Int64>(blockCur * kBlock);
  resume["hostPre"] = url;
  resume["url"] = url;
  resume["md5"] = md5;
  resume["key"] = key(md5);
  // The temporary stream truncates and writes, and the file closes when the temporary dies at the
  // end of the statement.
  std::ofstream(path + ".cloud.cfg", std::ios::binary | std::ios::trunc) << WriteJson(resume);
}

void StoreUploadTest::uploadLogged(const std::string& fault, std::string& log, std::string& resume) {
  std::string small;
  std::string large;
  const std::string smallPath = makeFile("small.bin", 100, small, 3);
  // 10,000,000 bytes spans three blocks of 4194304, so the fault has blocks to act on; the small
  // file needs one request.
  const std::string largePath = makeFile("large.bin", 10000000, large, 4);
  ASSERT_TRUE(m_front->addFaults(fault));
  auto host = startHost();
  init(*host);
  post(*host, 1, smallPath, small);
  ASSERT_EQ("post_complete", collect(*host).last);
  post(*host, 2, largePath, large);
  ASSERT_EQ("post_error", collect(*host).last);
  // Closing input lets the program exit. The exit code must be 0 within 20 s, and only then are
  // the log and resume file read, so both are final.
  host->closeInput();
  EXPECT_EQ(0, host->wait(std::chrono::seconds(20)));
  log = ReadFileBytes(logFile());
  resume = ReadFileBytes(largePath + ".cloud.cfg");
}

void StoreUploadTest::expectFolderUploaded(const std::vector<int64_t>& sizes) {
  std::filesystem::create_directories(m_dir.file("tree/sub"));
  // Both "tree" and "tree/sub" exist before any file is made in them.
  Json::Value folder = FolderOf(60, m_dir.file("tree"));
  std::vector<std::pair<std::string, std::string>> files;  // md5, path
  int idLoc = 100;
  for (int64_t size : sizes) {
    std::string md5;
    // Ids count up from 100, odd ones into "tree/sub" and even ones into "tree": f100 in tree,
    // f101 in sub, f102 in tree.
    const std::string path = makeFile((idLoc % 2 ? "tree/sub/f" : "tree/f") + std::to_string(idLoc) + ".dat", size,
                                      md5, idLoc);
    AddFolderFile(folder, idLoc++, path, size, md5);
    files.emplace_back(md5, path);
  }
  auto host = startHost();
  init(*host);
  Json::Value message;
  message["name"] = "post_folder";
  message["folder"] = folder;
  host->send(message);
  int done = 0;
  bool all = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Reads events with a 10 s wait each, up to 120 s in all. A timeout or a post_error fails at
  // once. A post_complete with "all" ends the loop, and any other post_complete counts one file.
  while (!all && std::chrono::steady_clock::now() < deadline) {
    const Json::Value e = host->readEvent(std::chrono::seconds(10));
    const std::string name = e["name"].asString();
    ASSERT_FALSE(e.isNull() || name == "post_error") << WriteJson(e);
    if (name != "post_complete") continue;
    if (e["all"].asBool()) all = true;
    else ++done;
  }
  EXPECT_TRUE(all);
  EXPECT_EQ(static_cast<int>(sizes.size()), done);
  for (const auto& f : files) expectStored(key(f.first, ".dat"), f.second);
}

void StoreUploadTest::expectFinishFaults(const std::vector<FinishFault>& cases, const std::string& blockText) {
  // The first post of each case uses id and the resume uses id + 1; id then moves by 2, so no id
  // repeats.
  int id = 80;
  for (const FinishFault& c : cases) {
    SCOPED_TRACE(c.name);
    std::string md5;
    const std::string path = makeFile("finish" + std::to_string(id) + ".bin", 10000000, md5, id);
    ASSERT_TRUE(m_front->addFaults(c.fault));
    {
      // The program is scoped so it has exited before the resume file is checked and a new program
      // resumes.
      auto host = startHost({{"SKYHAUL_RESPONSE_LIMIT_MS", "2000"}});
      init(*host);
      post(*host, id, path, md5);
      const Outcome out = collect(*host);
      ASSERT_EQ("post_error", out.last);
      EXPECT_EQ(0u, out.events.back()["value"].asUInt());
      EXPECT_EQ(1, out.count("post_error"));
      EXPECT_TRUE(host->readEvent(std::chrono::milliseconds(300)).isNull()) << "nothing after the error";
    }
    EXPECT_EQ(c.kept, std::filesystem::exists(path + ".cloud.cfg"));
    // Taken before the resume, so the count covers only the blocks the resume sends.
    const size_t from = m_front->log().size();
    // lenSvr 10000000 is the whole file, so the page reports every block on the server.
    ASSERT_EQ("post_complete", resumeUpload(path, md5, id + 1, 10000000).last);
    EXPECT_EQ(c.blocksAgain, logged(blockText, from));
    expectStored(key(md5), path);
    EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
    id += 2;
  }
}

void StoreUploadTest::expectAFolderChangeStartsAfresh(const std::string& fault, const std::string& stallText,
                                                      const std::string& blockText) {
  std::string md5;
  const std::string path = makeFile("moved.bin", 10000000, md5);
  Json::Value saved;
  // Leaves a resume file of two confirmed blocks under the "photos" key; both facts are asserted
  // next.
  stopWhileBlock3IsSent(path, md5, 1, fault, stallText, saved);
  ASSERT_EQ(2, saved["blockCur"].asInt());
  ASSERT_EQ(key(md5), saved["key"].asString());

  const size_t from = m_front->log().size();
  auto host = startHost();
  // Calls the base init directly, since this class's init always uses "photos".
  PeerUploadSuite::init(*host, "other");
  post(*host, 2, path, md5, 2 * kBlock);
  const Outcome out = collect(*host);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(3, logged(blockText, from)) << "every block again";
  // Progress starts from zero: one block, two blocks, then the full 10,000,000 bytes.
  EXPECT_EQ((std::vector<int64_t>{kBlock, 2 * kBlock, 10000000}), Parts(out));
  // Every event before the first post_part must report 0 bytes on the server.
  for (const Json::Value& e : out.events) {
    if (e["name"].asString() == "post_part") break;
    EXPECT_EQ(0, e["lenSvr"].asInt64()) << "nothing of the new upload is on the server yet";
  }
  expectStored("other/" + md5 + ".bin", path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg"));
}

void StoreUploadTest::stopWhileBlock3IsSent(const std::string& path, const std::string& md5, int id,
                                            const std::string& fault, const std::string& stallText,
                                            Json::Value& saved) {
  {
    auto host = uploadUntilBlock3Stalls(path, md5, id, fault, stallText);
    Json::Value stop;
    stop["name"] = "stop_file";
    stop["id"] = id;
    host->send(stop);
    // Collects for 3 s; an empty last event means no completion or error was reported after the
    // stop.
    const Outcome after = collect(*host, nullptr, std::chrono::seconds(3));
    EXPECT_EQ("", after.last) << "a stop ends the upload quietly";
    EXPECT_EQ(0, after.count("post_part"));
  }
  ASSERT_TRUE(ReadJson(ReadFileBytes(path + ".cloud.cfg"), saved));
}
