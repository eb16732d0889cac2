#include "tests/cloud/StoreUploadTest.h"

#include <filesystem>
#include <fstream>

#include "foundation/Digest.h"
#include "foundation/JsonText.h"
#include "tests/support/TestBytes.h"

int UploadEvents::count(const std::string& name) const {
  int n = 0;
  for (const auto& e : events) n += e["name"].asString() == name;
  return n;
}

std::vector<int64_t> UploadEvents::parts() const {
  std::vector<int64_t> out;
  for (const auto& e : events)
    if (e["name"].asString() == "post_part") out.push_back(e["lenSvr"].asInt64());
  return out;
}

std::unique_ptr<HostProcess> StoreUploadTest::startHost() const {
  return std::make_unique<HostProcess>(
      std::map<std::string, std::string>{{"TZ", "SKY8"}, {"XDG_STATE_HOME", m_dir.file("state")}});
}

void StoreUploadTest::init(HostProcess& host, const std::string& secretKey, const Json::Value& config) const {
  Json::Value message;
  message["name"] = "init";
  message["config"] = config.isObject() ? config : Json::Value(Json::objectValue);
  message["config"]["Cloud"] = cloud(secretKey);
  host.send(message);
}

std::string StoreUploadTest::makeFile(const std::string& name, int64_t size, std::string& md5, unsigned seed) const {
  const std::string bytes = TestBytes(static_cast<size_t>(size), seed);
  md5 = Md5Hex(bytes);
  return m_dir.write(name, bytes);
}

void StoreUploadTest::post(HostProcess& host, int id, const std::string& path, const std::string& md5,
                           int64_t lenSvr) const {
  Json::Value message;
  message["name"] = "post_file";
  message["id"] = id;
  message["pathLoc"] = path;
  message["lenSvr"] = static_cast<Json::Int64>(lenSvr);
  message["fields"]["md5"] = md5;
  host.send(message);
}

void StoreUploadTest::stop(HostProcess& host, int id) const {
  Json::Value message;
  message["name"] = "stop_file";
  message["id"] = id;
  host.send(message);
}

UploadEvents StoreUploadTest::collect(HostProcess& host, std::function<bool(const Json::Value&)> stopWhen,
                                      std::chrono::seconds timeout) const {
  UploadEvents out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    Json::Value e = host.readEvent(std::chrono::seconds(1));
    if (e.isNull()) continue;
    out.events.push_back(e);
    const std::string name = e["name"].asString();
    if (name == "post_complete" || name == "post_error") {
      out.last = name;
      break;
    }
    if (stopWhen && stopWhen(e)) break;
  }
  return out;
}

bool StoreUploadTest::stored(const std::string& key) const {
  std::string bytes;
  return m_peer->fetch(bucket(), key, bytes);
}

void StoreUploadTest::expectStored(const std::string& key, const std::string& path) const {
  std::string bytes;
  ASSERT_TRUE(m_peer->fetch(bucket(), key, bytes)) << key;
  const std::string local = ReadFileBytes(path);
  EXPECT_EQ(local.size(), bytes.size());
  EXPECT_TRUE(local == bytes) << "the stored object differs from the local file";
}

std::string StoreUploadTest::logFile(const std::string& name) const {
  return ReadFileBytes(m_dir.file("state") + "/skyhaul/" + name);
}

std::vector<StoreUploadTest::LocalFile> StoreUploadTest::postFolder(HostProcess& host, int id,
                                                                    const std::vector<int64_t>& sizes) const {
  std::filesystem::create_directories(m_dir.file("tree/sub"));
  Json::Value folder;
  folder["id"] = id;
  folder["pathLoc"] = m_dir.file("tree");
  std::vector<LocalFile> files;
  int64_t total = 0;
  int idLoc = 100;
  for (int64_t size : sizes) {
    LocalFile f;
    f.path = makeFile((idLoc % 2 ? "tree/sub/f" : "tree/f") + std::to_string(idLoc) + ".dat", size, f.md5, idLoc);
    Json::Value entry;
    entry["idLoc"] = idLoc++;
    entry["pathLoc"] = f.path;
    entry["lenLoc"] = static_cast<Json::Int64>(size);
    entry["md5"] = f.md5;
    folder["files"].append(entry);
    total += size;
    files.push_back(f);
  }
  folder["lenLoc"] = static_cast<Json::Int64>(total);
  Json::Value message;
  message["name"] = "post_folder";
  message["folder"] = folder;
  host.send(message);
  return files;
}

bool StoreUploadTest::folderCompletes(HostProcess& host, int& filesDone) const {
  filesDone = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const Json::Value e = host.readEvent(std::chrono::seconds(10));
    const std::string name = e["name"].asString();
    if (e.isNull() || name == "post_error") {
      ADD_FAILURE() << (e.isNull() ? std::string("no event") : WriteJson(e));
      return false;
    }
    if (name != "post_complete") continue;
    if (e["all"].asBool()) return true;
    ++filesDone;
  }
  return false;
}

void StoreUploadTest::expectOnePostError(const std::string& fault, const std::string& secretKey, int64_t size,
                                         int id) const {
  if (!fault.empty()) {
    ASSERT_TRUE(m_peer->addFaults(fault));
  }
  auto host = startHost();
  init(*host, secretKey);
  std::string md5;
  const std::string path = makeFile("fault" + std::to_string(id) + ".bin", size, md5, id);
  post(*host, id, path, md5);
  const UploadEvents out = collect(*host);
  ASSERT_EQ("post_error", out.last);
  EXPECT_EQ(0u, out.events.back()["value"].asUInt());
  EXPECT_EQ(1, out.count("post_error"));
  EXPECT_TRUE(host->readEvent(std::chrono::milliseconds(500)).isNull()) << "nothing after the error";
  EXPECT_FALSE(stored(key(md5)));
}

std::unique_ptr<HostProcess> StoreUploadTest::uploadUntilBlock3Stalls(const std::string& path, const std::string& md5,
                                                                      int id, const std::string& fault,
                                                                      const std::string& stallText,
                                                                      const std::string& secretKey) const {
  EXPECT_TRUE(m_peer->addFaults(fault));
  auto host = startHost();
  init(*host, secretKey);
  post(*host, id, path, md5);
  const UploadEvents before = collect(*host, [](const Json::Value& e) {
    return e["name"].asString() == "post_part" && e["lenSvr"].asInt64() == 2 * kBlock;
  });
  EXPECT_EQ(2, before.count("post_part"));
  EXPECT_TRUE(m_peer->waitForLog(stallText, std::chrono::seconds(60)));
  return host;
}

UploadEvents StoreUploadTest::resumeUpload(const std::string& path, const std::string& md5, int id,
                                           int64_t lenSvr) const {
  auto host = startHost();
  init(*host, secretKey());
  post(*host, id, path, md5, lenSvr);
  return collect(*host);
}

void StoreUploadTest::plantResumeFile(const std::string& path, const std::string& md5, int64_t size, int blockCur,
                                      const Json::Value& record, const std::string& url) const {
  Json::Value resume;
  resume["blockCount"] = static_cast<int>((size + kBlock - 1) / kBlock);
  resume["blockCur"] = blockCur;
  resume["blocks"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < blockCur; ++i) resume["blocks"].append(record)["index"] = i;
  resume["bucket"] = bucket();
  resume["fileLenLoc"] = static_cast<Json::Int64>(size);
  resume["fileLenSvr"] = static_cast<Json::Int64>(blockCur * kBlock);
  resume["lenSvr"] = static_cast<Json::Int64>(blockCur * kBlock);
  resume["hostPre"] = url;
  resume["url"] = url;
  resume["md5"] = md5;
  std::ofstream(path + ".cloud.cfg", std::ios::binary | std::ios::trunc) << WriteJson(resume);
}

void StoreUploadTest::uploadWithDebugLog(const std::string& fault, const std::string& logName, std::string& log,
                                         std::string& resume) const {
  std::string small;
  std::string large;
  const std::string smallPath = makeFile("small.bin", 100, small, 3);
  const std::string largePath = makeFile("large.bin", 10000000, large, 4);
  ASSERT_TRUE(m_peer->addFaults(fault));
  auto host = startHost();
  Json::Value config;
  config["Debug"] = true;
  config["LogFile"] = logName;
  init(*host, secretKey(), config);
  post(*host, 1, smallPath, small);
  ASSERT_EQ("post_complete", collect(*host).last);
  post(*host, 2, largePath, large);
  ASSERT_EQ("post_error", collect(*host).last);
  host->closeInput();
  EXPECT_EQ(0, host->wait(std::chrono::seconds(20)));
  log = logFile(logName);
  resume = ReadFileBytes(largePath + ".cloud.cfg");
}

void StoreUploadTest::expectNoSecretIn(const std::string& text) const {
  for (const std::string& secret : m_peer->secrets()) EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
}

void StoreUploadTest::expectUploaded(HostProcess& host, int id, int64_t size, const std::vector<int64_t>& parts) const {
  std::string md5;
  const std::string path = makeFile("f" + std::to_string(id) + ".bin", size, md5, id);
  post(host, id, path, md5);
  const UploadEvents out = collect(host);
  ASSERT_EQ("post_complete", out.last);
  EXPECT_EQ(id, out.events.back()["id"].asInt());
  EXPECT_GE(out.count("post_process"), 1);
  EXPECT_EQ(parts, out.parts());
  expectStored(key(md5), path);
  EXPECT_FALSE(std::filesystem::exists(path + ".cloud.cfg")) << "no resume file left";
}
