// The web-server posters (INetPoster over HttpClient, WinPoster over
// WinHttpClient) driven by a worker that keeps the poster its construction
// made, against a real web server that parses the forms and puts the ranges
// together again: the requests' fields, headers and files, the events, the
// file the server ends up with, the failures, a stop and the timer.
#include "Network/INetPoster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Network/WinPoster.h"
#include "component/PostItem.h"
#include "component/Settings.h"
#include "component/Uploader.h"
#include "foundation/EngineThread.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "platform/http/HttpTransport.h"
#include "tests/Network/http/WebServerPeer.h"
#include "tests/component/EventCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBytes.h"

namespace {

constexpr int64_t kMiB = 1048576;
const char kBoundary[] = "---------------------------7da1d41060a1a";

// A worker that keeps the poster its construction made, and whose job end
// is awaited here instead of being handed to the task manager.
class KeptPosterWorker : public Uploader {
 public:
  bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ended.wait_for(lock, timeout, [this] { return m_done; });
  }
  void upload(std::shared_ptr<PostItem> item) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = false;
    }
    setItem(std::move(item));
    post();
  }

 protected:
  void giveBack(int32_t) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_ended.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ended;
  bool m_done = true;
};

enum class Kind { INet, Win };

const char* KindName(Kind kind) { return kind == Kind::INet ? "inet" : "win"; }

// Settings for one upload; credentials make the worker choose WinPoster.
void Configure(Kind kind, const std::wstring& url, int32_t rangeSize, const std::string& cookie) {
  Settings::instance().apply([&](SettingsValues& s) {
    s.UrlPost = url;
    s.RangeSize = rangeSize;
    s.Cookie = cookie;
    s.EncodeType = "UTF-8";
    s.AuthUser = kind == Kind::Win ? L"user" : L"";
    s.AuthPassword = kind == Kind::Win ? L"password" : L"";
  });
}

std::shared_ptr<KeptPosterWorker> MakeWorker(Kind kind) {
  auto worker = std::make_shared<KeptPosterWorker>();
  const bool win = dynamic_cast<WinPoster*>(worker->poster().get()) != nullptr;
  EXPECT_EQ(win, kind == Kind::Win);
  return worker;
}

std::shared_ptr<PostItem> MakeItem(int32_t id, const std::string& path, int64_t lenLoc, int64_t lenSvr) {
  auto item = std::make_shared<PostItem>();
  item->id = id;
  item->pathLoc = Utf8ToWide(path);
  item->lenLoc = lenLoc;
  item->lenSvr = lenSvr;
  item->fields = {{"md5", "0123456789abcdef"}, {"name", "v a l"}, {"a\"b", "quoted name"}};
  return item;
}

std::vector<uint32_t> ErrorValues(EventCapture& events, int id) {
  std::vector<uint32_t> values;
  for (const Json::Value& e : events.named("post_error", id)) values.push_back(e["value"].asUInt());
  return values;
}

// The form fields a request carries after the page's, in order.
std::vector<std::string> ExpectedFieldNames(Kind kind, bool ranged) {
  std::vector<std::string> names = {"a%22b", "md5", "name", "RangePos", "rangeCount", "rangeIndex", "perSvr"};
  std::vector<std::string> rest;
  if (ranged)
    rest = {"lenSvr", "fd-lenSvr", "fd-perSvr", "complete"};
  else if (kind == Kind::INet)
    rest = {"lenSvr", "complete", "fd-lenSvr", "fd-perSvr"};
  else
    rest = {"complete", "fd-lenSvr", "fd-perSvr"};
  names.insert(names.end(), rest.begin(), rest.end());
  return names;
}

struct Case {
  const char* name;
  int64_t fileSize;   // bytes of the local file; -1: no file
  int64_t lenLoc;     // the item's size
  int64_t lenSvr;     // what the page says the server holds
  int32_t rangeSize;  // the setting
  std::string cookie;
  std::string fault;  // the peer's answer to this case's requests ("" for the usual)
  // Expected:
  std::vector<int> rangeIndexes;    // "rangeIndex" of each request the server saw
  std::vector<std::string> perSvr;  // "perSvr" of each request, when given
  std::vector<uint32_t> errors;     // "post_error" values
  bool complete;
  bool storedWhole;  // the server's file equals the local one
};

const Case kCases[] = {
    {"three ranges", 6 * kMiB, 6 * kMiB, 0, 2 * kMiB, "", "", {1, 2, 3}, {"0%", "66%", "100%"}, {}, true, true},
    {"lenSvr equal to RangeSize starts again at range 0", 6 * kMiB, 6 * kMiB, 2 * kMiB, 2 * kMiB, "", "",
     {1, 2, 3}, {}, {}, true, true},
    {"lenSvr one byte above RangeSize starts at range 1", 6 * kMiB, 6 * kMiB, 2 * kMiB + 1, 2 * kMiB, "", "",
     {2, 3}, {}, {}, true, false},
    {"lenSvr at the end completes without a request", 6 * kMiB, 6 * kMiB, 6 * kMiB, 2 * kMiB, "", "", {}, {}, {},
     true, false},
    {"lenSvr past the last range is an error", 6 * kMiB, 6 * kMiB, 8 * kMiB + 1, 2 * kMiB, "", "", {}, {}, {1},
     false, false},
    {"lenSvr one byte past the size, inside the last range, is an error", 6 * kMiB, 6 * kMiB, 6 * kMiB + 1,
     2 * kMiB, "", "", {}, {}, {1}, false, false},
    {"lenSvr one byte past an uneven size is an error", 5242881, 5242881, 5242882, kMiB, "", "", {}, {}, {1},
     false, false},
    {"exactly 5,242,880 bytes go in one request", 5242880, 5242880, 0, 2 * kMiB, "sid=1; theme=dark", "", {1},
     {"100%"}, {}, true, true},
    {"one byte more goes in ranges; RangeSize 0 means 1 MiB", 5242881, 5242881, 0, 0, "", "",
     {1, 2, 3, 4, 5, 6}, {"0%", "39%", "59%", "79%", "99%", "100%"}, {}, true, true},
    {"an unaligned RangeSize means 1 MiB", 5242881, 5242881, 0, 100000, "sid=2", "", {1, 2, 3, 4, 5, 6}, {}, {},
     true, true},
    {"a negative RangeSize means 1 MiB", 5242881, 5242881, 0, -65536, "", "", {1, 2, 3, 4, 5, 6}, {}, {}, true,
     true},
    {"OK in capitals rejects a range", 6 * kMiB, 6 * kMiB, 0, 2 * kMiB, "", R"("action":"OK")", {1}, {}, {1},
     false, false},
    {"OK in capitals rejects the one request", 1000, 1000, 0, 2 * kMiB, "", R"("action":"OK")", {1}, {}, {1},
     false, false},
    {"500 on the second range stops the upload", 6 * kMiB, 6 * kMiB, 0, 2 * kMiB, "",
     R"("action":"500","skip":1)", {1, 2}, {}, {1}, false, false},
    {"a dropped connection", 1000, 1000, 0, 2 * kMiB, "", R"("action":"drop")", {1}, {}, {2, 1}, false, false},
    {"a file that cannot be opened sends no range", -1, 6 * kMiB, 0, 2 * kMiB, "", "", {}, {}, {1}, false, false},
    {"a file that cannot be opened sends no request", -1, 1000, 0, 2 * kMiB, "", "", {}, {}, {1}, false, false},
    {"a short file fails the range it cannot fill", 3 * kMiB, 6 * kMiB, 0, 2 * kMiB, "", "", {1}, {}, {1}, false,
     false},
    {"a short file sends nothing in one request", 500, 1000, 0, 2 * kMiB, "", "", {}, {}, {1}, false, false},
};

std::string CasePath(Kind kind, size_t index) {
  return "/" + std::string(KindName(kind)) + "-" + std::to_string(index) + "/up";
}

class WebPosterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> faults;
    for (Kind kind : {Kind::INet, Kind::Win}) {
      for (size_t i = 0; i < std::size(kCases); ++i) {
        if (kCases[i].fault.empty()) continue;
        faults.push_back(R"({"match":")" + CasePath(kind, i) + R"(",)" + kCases[i].fault + "}");
      }
      faults.push_back(R"({"match":"/)" + std::string(KindName(kind)) + R"(-stall/","action":"stall"})");
    }
    s_peer = new WebServerPeer(faults);
  }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }
  void TearDown() override { Settings::instance().reset(); }

  static WebServerPeer* s_peer;
  TempDir m_files;
};

WebServerPeer* WebPosterTest::s_peer = nullptr;

TEST_F(WebPosterTest, UploadsThroughBothPosters) {
  EventCapture events;
  for (Kind kind : {Kind::INet, Kind::Win}) {
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const Case& c = kCases[i];
      SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.name);
      const int id = static_cast<int>((kind == Kind::INet ? 100 : 200) + i);
      // The name holds a quote (sent as %22) and a letter beyond ASCII (UTF-8).
      const std::string path = m_files.file(std::string(KindName(kind)) + "-" + std::to_string(i) + "-\"ü\".bin");
      const std::string bytes = TestBytes(c.fileSize < 0 ? 0 : static_cast<size_t>(c.fileSize), id);
      if (c.fileSize >= 0) m_files.write(path.substr(m_files.path().size() + 1), bytes);

      Configure(kind, s_peer->url(CasePath(kind, i)), c.rangeSize, c.cookie);
      // Each case on connections of its own: a kept connection that the
      // server drops is sent on again by the transport.
      Brevak::Net::CloseIdleConnections();
      auto worker = MakeWorker(kind);
      worker->upload(MakeItem(id, path, c.lenLoc, c.lenSvr));
      ASSERT_TRUE(worker->waitIdle());

      // The file name as the form carries it: the quotes percent-encoded.
      std::string sentName = path;
      sentName.replace(sentName.find('"'), 1, "%22");
      sentName.replace(sentName.find('"'), 1, "%22");

      // The requests the server saw.
      const bool ranged = c.lenLoc > 5242880;
      const int64_t rangeSize = c.rangeSize > 0 && c.rangeSize % 65536 == 0 ? c.rangeSize : kMiB;
      const int64_t rangeCount = ranged ? (c.lenLoc + rangeSize - 1) / rangeSize : 1;
      const std::vector<Json::Value> requests = s_peer->requests(CasePath(kind, i));
      std::vector<int> indexes;
      for (size_t r = 0; r < requests.size(); ++r) {
        const Json::Value& request = requests[r];
        const int index = std::stoi(LoggedField(request, "rangeIndex"));
        indexes.push_back(index);
        EXPECT_EQ(request["method"].asString(), "POST");
        EXPECT_EQ(LoggedFieldNames(request), ExpectedFieldNames(kind, ranged));
        EXPECT_EQ(LoggedField(request, "md5"), "0123456789abcdef");
        EXPECT_EQ(LoggedField(request, "a%22b"), "quoted name");
        EXPECT_EQ(LoggedField(request, "RangePos"), std::to_string(ranged ? (index - 1) * rangeSize : 0));
        EXPECT_EQ(LoggedField(request, "rangeCount"), std::to_string(rangeCount));
        EXPECT_EQ(LoggedField(request, "complete"), index == rangeCount ? "true" : "false");
        if (!c.perSvr.empty()) {
          EXPECT_EQ(LoggedField(request, "perSvr"), c.perSvr[r]);
        }
        // Outside a folder the folder fields count this request's bytes only.
        const int64_t length = ranged ? std::min(rangeSize, c.lenLoc - (index - 1) * rangeSize) : c.lenLoc;
        EXPECT_EQ(LoggedField(request, "fd-lenSvr"), std::to_string(length));
        EXPECT_EQ(LoggedField(request, "fd-perSvr"), "0%");
        if (!ranged && kind == Kind::INet) {
          EXPECT_EQ(LoggedField(request, "lenSvr"), std::to_string(c.lenLoc));
        }
        ASSERT_EQ(request["files"].size(), 1u);
        const Json::Value& file = request["files"][0];
        EXPECT_EQ(file["field"].asString(), "file");
        EXPECT_EQ(file["filename"].asString(), sentName);
        EXPECT_EQ(file["mimeType"].asString(), "application/octet-stream");
        EXPECT_EQ(file["length"].asInt64(), length);

        std::string value;
        EXPECT_TRUE(LoggedHeader(request, "User-Agent", &value) && value == "Tavrimo7") << value;
        EXPECT_TRUE(LoggedHeader(request, "Content-Type", &value) &&
                    value == std::string("multipart/form-data; boundary=") + kBoundary)
            << value;
        EXPECT_TRUE(LoggedHeader(request, "Accept", &value) && value == "*/*") << value;
        // Cookie only when set.
        EXPECT_EQ(LoggedHeader(request, "Cookie", &value), !c.cookie.empty());
        if (!c.cookie.empty()) {
          EXPECT_EQ(value, c.cookie);
        }
        // "Connection: Close" on every range and on WinPoster's one request.
        const bool close = ranged || kind == Kind::Win;
        EXPECT_EQ(LoggedHeader(request, "Connection", &value), close);
        if (close) {
          EXPECT_EQ(value, "Close");
        }
      }
      EXPECT_EQ(indexes, c.rangeIndexes);

      // The events the page got.
      EXPECT_EQ(ErrorValues(events, id), c.errors);
      const std::vector<std::string> texts = events.texts(id);
      const bool completed = !texts.empty() && events.named("post_complete", id).size() == 1 &&
                             texts.back().find("\"post_complete\"") != std::string::npos;
      EXPECT_EQ(completed, c.complete);
      if (!c.rangeIndexes.empty() && c.errors.empty()) {
        EXPECT_FALSE(events.named("post_process", id).empty());
      }

      std::string stored;
      if (c.storedWhole) {
        ASSERT_TRUE(s_peer->stored(sentName, stored));
        EXPECT_TRUE(stored == bytes) << "the server's file differs from the local one";
      }
    }
  }
}

TEST_F(WebPosterTest, TheWorkerMakesWinPosterOnlyWithUserAndPassword) {
  const struct {
    const wchar_t* user;
    const wchar_t* password;
    bool win;
  } cases[] = {{L"", L"", false}, {L"u", L"", false}, {L"", L"p", false}, {L"u", L"p", true}};
  for (const auto& c : cases) {
    Settings::instance().apply([&](SettingsValues& s) {
      s.AuthUser = c.user;
      s.AuthPassword = c.password;
    });
    auto worker = std::make_shared<KeptPosterWorker>();
    EXPECT_EQ(dynamic_cast<WinPoster*>(worker->poster().get()) != nullptr, c.win);
  }
}

// While a range waits for its answer, the timer keeps the progress moving
// after three silent seconds (counted here on a clock ten times as fast);
// a stop ends the request at once, the page hears no error, and the timer
// thread ends with the upload.
TEST_F(WebPosterTest, TheTimerReportsWhileARangeWaitsAndAStopEndsIt) {
  EventCapture events;
  const auto start = std::chrono::steady_clock::now();
  platform::SetTickSource([start] {
    return static_cast<uint32_t>(
        10 * std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  });
  const size_t threadsBefore = EngineThread::Live();
  for (Kind kind : {Kind::INet, Kind::Win}) {
    SCOPED_TRACE(KindName(kind));
    const int id = kind == Kind::INet ? 300 : 301;
    const std::string prefix = "/" + std::string(KindName(kind)) + "-stall/";
    const std::string path = m_files.write(std::string(KindName(kind)) + "-stall.bin", TestBytes(6 * kMiB, id));
    Configure(kind, s_peer->url(prefix + "up"), 2 * kMiB, "");
    auto worker = MakeWorker(kind);
    worker->upload(MakeItem(id, path, 6 * kMiB, 0));

    // The whole first range has arrived; no answer comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s_peer->requests(prefix).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(s_peer->requests(prefix).size(), 1u);
    const size_t sentReports = events.named("post_process", id).size();
    const auto timerDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (events.named("post_process", id).size() == sentReports && std::chrono::steady_clock::now() < timerDeadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(events.named("post_process", id).size(), sentReports);

    const auto stoppedAt = std::chrono::steady_clock::now();
    worker->stop();
    ASSERT_TRUE(worker->waitIdle(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(2));
    EXPECT_TRUE(events.named("post_error", id).empty());
    EXPECT_TRUE(events.named("post_complete", id).empty());
    EXPECT_EQ(s_peer->requests(prefix).size(), 1u);  // no further range
  }
  platform::SetTickSource(nullptr);
  // The upload threads and their timers have ended (the job threads end
  // just after they give the worker back).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (EngineThread::Live() > threadsBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(EngineThread::Live(), threadsBefore);
}

// https goes through with the certificate verified.
TEST_F(WebPosterTest, BothPostersUploadOverHttps) {
  WebServerPeer secure({}, true);
  setenv("SKYHAUL_CA_FILE", secure.caFile().c_str(), 1);
  EventCapture events;
  for (Kind kind : {Kind::INet, Kind::Win}) {
    SCOPED_TRACE(KindName(kind));
    const int id = kind == Kind::INet ? 400 : 401;
    const std::string bytes = TestBytes(6 * kMiB, id);
    const std::string path = m_files.write(std::string(KindName(kind)) + "-tls.bin", bytes);
    Configure(kind, secure.url("/" + std::string(KindName(kind)) + "/up"), 4 * kMiB, "");
    auto worker = MakeWorker(kind);
    worker->upload(MakeItem(id, path, static_cast<int64_t>(bytes.size()), 0));
    ASSERT_TRUE(worker->waitIdle());
    EXPECT_EQ(events.named("post_complete", id).size(), 1u);
    EXPECT_TRUE(events.named("post_error", id).empty());
    std::string stored;
    EXPECT_TRUE(secure.stored(path, stored) && stored == bytes);
  }
  unsetenv("SKYHAUL_CA_FILE");
}

}  // namespace
