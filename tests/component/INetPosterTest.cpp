// The poster base: the path it picks, its counters and progress texts, its
// stop handling, and the outcome of an upload of a file it cannot read.
#include "Network/INetPoster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/PostItem.h"

namespace {

// Records which send the base chose instead of sending.
class RecordingPoster : public INetPoster {
 public:
  // Both overrides only record the choice, so post() can be checked without any network.
  void uploadRanges() override { calls.push_back("ranges"); }
  void uploadWhole() override { calls.push_back("whole"); }
  // Stores the abort that cancel() calls.
  void setCancel(std::function<void()> f) { m_cancel = std::move(f); }
  std::vector<std::string> calls;
};

// Builds an item from the file's local and server lengths and the folder's; any not given stay
// zero.
std::shared_ptr<PostItem> Item(int64_t lenLoc, int64_t lenSvr = 0, int64_t folderLenLoc = 0, int64_t folderLenSvr = 0) {
  auto item = std::make_shared<PostItem>();
  item->lenLoc = lenLoc;
  item->lenSvr = lenSvr;
  item->folderLenLoc = folderLenLoc;
  item->folderLenSvr = folderLenSvr;
  return item;
}

TEST(INetPoster, ItemsAboveFiveMebibytesTakeTheRangedPath) {
  const struct {
    int64_t size;
    const char* path;
  } cases[] = {{1, "whole"}, {5242880, "whole"}, {5242881, "ranges"}, {21474836480LL, "ranges"}};
  // 5242880 is 5 x 1048576: that size still goes whole, one byte more takes ranges, and so does
  // 21474836480, which needs a 64-bit size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    RecordingPoster poster;
    poster.setItem(Item(c.size));
    poster.setStopFlag(MakeStopFlag());
    poster.post();
    EXPECT_EQ(poster.calls, std::vector<std::string>{c.path});
  }
}

TEST(INetPoster, PostStartsTheCountersFromTheItemAndKeepsTheStopFlag) {
  RecordingPoster poster;
  poster.setItem(Item(1000, 300, 5000, 2000));
  StopFlag stop = MakeStopFlag();
  stop->store(true);
  poster.setStopFlag(stop);
  // A speed left over from earlier must be cleared by post().
  poster.m_speed = 77;
  poster.post();
  // post() starts both the sent and the confirmed counters at the item's lenSvr, and the folder
  // counters at its folderLenSvr, so a resumed item counts on from the server's figure.
  EXPECT_EQ(poster.m_lenSvr.load(), 300);
  EXPECT_EQ(poster.m_lenPost.load(), 300);
  EXPECT_EQ(poster.m_lenSvrFD.load(), 2000);
  EXPECT_EQ(poster.m_lenPostFD.load(), 2000);
  EXPECT_EQ(poster.m_speed.load(), 0);
  // A stop that came before the upload thread got here still holds.
  EXPECT_TRUE(stop->load());
}

TEST(INetPoster, ProgressTexts) {
  const struct {
    const char* name;
    int64_t lenLoc, lenPost, lenSvr, speed, folderLenLoc, lenPostFD, lenSvrFD;
    const char *percent, *time, *lenPostText, *percentFD, *timeFD, *lenPostFDText, *speedText;
  } cases[] = {
      {"nothing sent", 100, 0, 0, 0, 0, 0, 0, "0%", "00:00:00", "0bytes", "0%", "00:00:00", "0bytes", "0byte/s"},
      {"half", 1000, 500, 500, 100, 4000, 1000, 1000, "50%", "00:00:05", "500 bytes", "25%", "00:00:30",
       "1000 bytes", "100 bytes/s"},
      {"just below all reads 100", 100000000, 99999999, 0, 0, 0, 0, 0, "100%", "00:00:00", "95.3 MB", "0%",
       "00:00:00", "0bytes", "0byte/s"},
      {"remaining never below the speed", 1500, 1000, 1000, 1000, 1500, 1000, 1000, "66%", "00:00:01",
       "1000 bytes", "66%", "00:00:01", "1000 bytes", "1000 bytes/s"},
      {"two hours left", 7200000, 0, 0, 1000, 7200000, 0, 0, "0%", "02:00:00", "0bytes", "0%", "02:00:00",
       "0bytes", "1000 bytes/s"},
      {"everything confirmed leaves no time", 1000, 1000, 1000, 100, 0, 0, 0, "100%", "00:00:00", "1000 bytes",
       "0%", "00:00:00", "0bytes", "100 bytes/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPoster poster;
    // Half: 500 of 1000 is 50%, and 500 left at 100 bytes/s is 5 s. For the folder, 1000 of 4000
    // is 25%, and 3000 left is 30 s. With 500 left at 1000 bytes/s the time shows 1 s, not 0, yet
    // a fully confirmed file shows 0. No speed gives 00:00:00. 7200000 bytes at 1000 bytes/s is
    // 7200 s, or 02:00:00.
    poster.setItem(Item(c.lenLoc, 0, c.folderLenLoc));
    poster.m_lenPost = c.lenPost;
    poster.m_lenSvr = c.lenSvr;
    poster.m_speed = c.speed;
    poster.m_lenPostFD = c.lenPostFD;
    poster.m_lenSvrFD = c.lenSvrFD;
    // Percent reads 66 for 1000 of 1500, yet 100 for 99999999 of 100000000. The 95.3 MB there is
    // 99999999 / 1048576 = 95.37, cut to one decimal rather than rounded. Zero reads 0bytes for
    // lengths and 0byte/s for speed.
    EXPECT_EQ(poster.getPercent(), c.percent);
    EXPECT_EQ(poster.getTime(), c.time);
    EXPECT_EQ(poster.getLenPost(), c.lenPostText);
    EXPECT_EQ(poster.getPercentFD(), c.percentFD);
    EXPECT_EQ(poster.getTimeFD(), c.timeFD);
    EXPECT_EQ(poster.getLenPostFD(), c.lenPostFDText);
    EXPECT_EQ(poster.getSpeed(), c.speedText);
    // getLenSvr gives the confirmed counter back as a plain number.
    EXPECT_EQ(poster.getLenSvr(), c.lenSvr);
  }
}

TEST(INetPoster, SentBytesNeverPassTheSizesAndAreSilentAfterAStop) {
  RecordingPoster poster;
  poster.setItem(Item(100, 0, 150));
  StopFlag stop = MakeStopFlag();
  poster.setStopFlag(stop);
  poster.post();
  int signals = 0;
  // Connected after post(), so only the later onSent and addPosted calls are counted, and each
  // sends 0.
  poster.m_sigProgress.connect([&](unsigned long n) {
    EXPECT_EQ(n, 0u);
    ++signals;
  });
  // Two sends of 60 pass the file's 100, so m_lenPost stops at 100 while the folder counter
  // reaches 120, still under its 150.
  poster.onSent(60);
  poster.onSent(60);
  EXPECT_EQ(poster.m_lenPost.load(), 100);
  EXPECT_EQ(poster.m_lenPostFD.load(), 120);
  EXPECT_EQ(poster.getPercent(), "100%");
  // Confirming 200 caps the file at 100 and the folder at 150, and lifts the folder's sent count
  // up to the confirmed one.
  poster.addPosted(200);
  EXPECT_EQ(poster.m_lenSvr.load(), 100);
  EXPECT_EQ(poster.m_lenSvrFD.load(), 150);
  EXPECT_EQ(poster.m_lenPostFD.load(), 150);
  EXPECT_EQ(signals, 3);

  // Once the flag is set, neither call signals again.
  stop->store(true);
  poster.onSent(1);
  poster.addPosted(1);
  EXPECT_EQ(signals, 3);
}

TEST(INetPoster, CancelSetsTheStopFlagAndAbortsTheRequest) {
  RecordingPoster poster;
  StopFlag stop = MakeStopFlag();
  poster.setStopFlag(stop);
  int aborts = 0;
  poster.setCancel([&] { ++aborts; });
  // cancel stores true in the shared flag and calls the abort exactly once.
  poster.cancel();
  EXPECT_TRUE(stop->load());
  EXPECT_EQ(aborts, 1);

  INetPoster bare;  // no flag, no abort: nothing to do
  bare.cancel();
}

TEST(INetPoster, AnUploadOfAFileThatCannotBeReadFailsWithCodeOneAndFinishesOnce) {
  // The bare base is used, so post() runs its own uploads. The item has no path, so there is no
  // file to read.
  INetPoster poster;
  std::vector<std::string> signals;
  poster.m_sigError.connect([&](uint32_t code) { signals.push_back("error " + std::to_string(code)); });
  poster.m_sigComplete.connect([&] { signals.push_back("complete"); });
  poster.m_sigFinished.connect([&] { signals.push_back("finished"); });
  // 10 bytes takes the whole path and 6000000 the ranged one. Both give error code 1, then one
  // finished, and no complete.
  for (int64_t size : {10LL, 6000000LL}) {
    SCOPED_TRACE(size);
    signals.clear();
    poster.setItem(Item(size));
    poster.setStopFlag(MakeStopFlag());
    poster.post();
    EXPECT_EQ(signals, (std::vector<std::string>{"error 1", "finished"}));
  }
}

}  // namespace
