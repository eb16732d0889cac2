/*
 * Starts the real host program for each case and checks when a configuration takes hold. Each case
 * sends its messages, then a check_file of a 5-byte file. The answer, a digest or a post_error
 * value, shows which hashing or size limit is in force. A second group checks that the debug log
 * records the storage step without the cookie or secret key. It also checks that a FIFO or hard
 * link planted at the log's name, or a cleared HOME, leaves the host answering and the linked file
 * unchanged. Every host is closed and must exit with status 0.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/native-host/HostTestEvents.h"
#include "tests/support/HostProcess.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"

namespace {

// Digests of "hello" (RFC 1321 / FIPS 180 tools: md5sum, sha1sum; CRC-32 as
// zlib computes it, upper case without leading zeros).
const char kMd5[] = "5d41402abc4b2a76b9719d911017c592";
const char kSha1[] = "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d";
const char kCrc[] = "3610A686";

// The host takes a configuration only while it handles its first command.
// Each case sends its messages, then checks item 9 (a 5-byte file): the
// answer shows which configuration is in force.
TEST(ConfigOnce, OnlyTheFirstHandledCommandConfigures) {
  TempDir dir;
  const std::string file = dir.write("hello.txt", "hello");
  // JsonOf of a string value gives quoted JSON text, so path can be spliced straight into a
  // message as a member's value.
  const std::string path = JsonOf(Json::Value(file));
  // A 3-byte limit is below the 5-byte file, so while it is in force the check answers post_error
  // 4 instead of a digest.
  const std::string small = R"("config":{"FileSizeLimit":"3"})";
  const struct {
    const char* name;
    std::vector<std::string> messages;
    const char* result;  // "md5_complete" digest, or "post_error" value
  } cases[] = {
      {"no configuration", {}, kMd5},
      {"init configures", {R"({"name":"init",)" + small + "}"}, "4"},
      {"a later init is ignored",
       {R"({"name":"init","config":{"CryptoType":"sha1"}})",
        R"({"name":"init","config":{"CryptoType":"crc"}})"},
       kSha1},
      {"first init without config ends the chance",
       {R"({"name":"init"})", R"({"name":"init",)" + small + "}"}, kMd5},
      {"first init with an empty config ends the chance",
       {R"({"name":"init","config":{}})", R"({"name":"init",)" + small + "}"}, kMd5},
      {"first init with an unreadable value ends the chance",
       {R"({"name":"init","config":{"AllowMultiSelect":"yes","CryptoType":"sha1"}})",
        R"({"name":"init","config":{"CryptoType":"sha1"}})"},
       kMd5},
      {"check_folder first does not configure",
       {R"({"name":"check_folder","id":50,"config":{"CryptoType":"sha1"}})",
        R"({"name":"init",)" + small + "}"},
       kMd5},
      {"post_folder first does not configure",
       {R"({"name":"post_folder","folder":{"id":51},"config":{"CryptoType":"sha1"}})",
        R"({"name":"init",)" + small + "}"},
       kMd5},
      {"a name not in the table leaves it unconfigured",
       {R"({"name":"Init","config":{"CryptoType":"sha1"}})", R"({"name":"init",)" + small + "}"},
       "4"},
      {"a name that is no text leaves it unconfigured", {R"({"name":5,"config":{"CryptoType":"sha1"}})",
                                        R"({"name":"init","config":{"CryptoType":"crc"}})"},
       kCrc},
      {"stop_file configures", {R"({"name":"stop_file","id":77,"config":{"CryptoType":"crc"}})"},
       kCrc},
      {"add_file configures", {R"({"name":"add_file","config":{"CryptoType":"sha1"}})"}, kSha1},
      {"qcloud storage forces SHA-1",
       {R"({"name":"init","config":{"CryptoType":"crc","Cloud":{"name":"qcloud"}}})"}, kSha1},
      {"check_file configures its own check",
       {R"({"name":"check_file","id":9,"pathLoc":)" + path + "," + small + "}"}, nullptr},
  };
  // Each case gets a fresh host process, so the first-command rule starts over and no
  // configuration carries from one row to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host;
    for (const std::string& m : c.messages) host.sendFrame(m);
    // A null result marks the row whose last message is itself the check of item 9 carrying its
    // own configuration, so no extra check is sent.
    if (c.result) host.sendFrame(R"({"name":"check_file","id":9,"pathLoc":)" + path + "}");
    const Json::Value result = ResultOf(host, 9);
    // The null-result row still expects "4", because its check carries the 3-byte limit.
    const std::string want = c.result ? c.result : "4";
    // The answer kind is told by length: a one-character value is a post_error code, anything
    // longer a digest. For example, "4" builds a post_error frame and kMd5 an md5_complete one.
    if (want.size() == 1) {
      EXPECT_EQ(JsonOf(result), R"({"id":9,"name":"post_error","value":)" + want + "}");
    } else {
      EXPECT_EQ(JsonOf(result), R"({"id":9,"md5":")" + want + R"(","name":"md5_complete"})");
    }
    // Closing input lets the host reach the end of its input; wait then requires status 0.
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
  }
}

// The first command's own work runs with the configuration it carries.
TEST(ConfigOnce, AddFileWithConfigConfiguresAndAnswers) {
  TempDir dir;
  const std::string file = dir.write("hello.txt", "hello");
  const std::string path = JsonOf(Json::Value(file));
  HostProcess host;
  // A limit of 4 is below the 5-byte file, yet add_file still answers open_files. The check that
  // follows shows the limit was taken, with post_error 4.
  host.sendFrame(R"({"name":"add_file","pathLoc":)" + path + R"(,"config":{"FileSizeLimit":"4"}})");
  const Json::Value answer = host.readEvent();
  EXPECT_EQ(answer["name"].asString(), "open_files");
  EXPECT_EQ(answer["files"][0]["pathLoc"].asString(), file);
  host.sendFrame(R"({"name":"check_file","id":9,"pathLoc":)" + path + "}");
  EXPECT_EQ(JsonOf(ResultOf(host, 9)), R"({"id":9,"name":"post_error","value":4})");
}

// The debug log names the storage step, never the secret key.
TEST(ConfigOnce, DebugLogGetsTheStorageStepWithoutTheSecret) {
  TempDir state;
  // XDG_STATE_HOME places the log under a temporary folder, where the test later reads
  // skyhaul/nat.log.
  HostProcess host({{"XDG_STATE_HOME", state.path()}});
  host.sendFrame(R"({"name":"init","config":{"Debug":true,"LogFile":"C:\\logs\\nat.log",
      "Cookie":"session=COOKIEVALUE","Cloud":{"name":"aws","ak":"AKID","sk":"TOPSECRETKEY",
      "bucket":"b","url":"http://127.0.0.1:9/"}}})");
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  // The log is looked for under the state folder, whatever folder LogFile names.
  const std::string log = ReadFileBytes(state.path() + "/skyhaul/nat.log");
  EXPECT_NE(log.find("加载云配置"), std::string::npos) << log;
  // Log lines carry the source file's path, so the storage step can be tied to UploaderNat.cpp.
  EXPECT_NE(log.find("native-host/UploaderNat.cpp"), std::string::npos) << log;
  EXPECT_EQ(log.find("TOPSECRETKEY"), std::string::npos) << log;
  EXPECT_EQ(log.find("COOKIEVALUE"), std::string::npos) << log;
}

}  // namespace

namespace {

// The debug log opens only a private file of its own: whatever sits at its
// name, the host goes on answering and nothing else is written or emptied.
TEST(ConfigOnce, TheDebugLogOpensSafelyOrStaysOff) {
  TempDir dir;
  const std::string file = dir.write("hello.txt", "hello");
  const std::string victim = dir.write("victim.txt", "keep me");
  // The pid makes the log name unique to this process, so the check under /tmp at the end cannot
  // match a file left by another run.
  const std::string unique = "nohome-" + std::to_string(::getpid()) + ".log";
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    // Called with the skyhaul folder before the host starts, to place something at nat.log; null
    // for the case that only changes the environment.
    std::function<void(const std::string& folder)> plant;
  } cases[] = {
      {"a FIFO at the log's name",
       {{"XDG_STATE_HOME", dir.file("fifo")}},
       [](const std::string& folder) { ASSERT_EQ(::mkfifo((folder + "/nat.log").c_str(), 0600), 0); }},
      {"a hard link to another file at the log's name",
       {{"XDG_STATE_HOME", dir.file("hard")}},
       [&](const std::string& folder) { ASSERT_EQ(::link(victim.c_str(), (folder + "/nat.log").c_str()), 0); }},
      {"no home", {{"HOME", ""}, {"XDG_STATE_HOME", ""}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // state is dereferenced only when plant is set, and both planting cases name XDG_STATE_HOME.
    const auto state = c.env.find("XDG_STATE_HOME");
    if (c.plant) {
      std::filesystem::create_directories(state->second + "/skyhaul");
      c.plant(state->second + "/skyhaul");
    }
    HostProcess host(c.env);
    // Planting cases use nat.log so the log's name meets the planted FIFO or link. The no-home
    // case uses the unique name that is searched for under /tmp afterwards.
    const std::string logName = c.plant ? std::string("nat.log") : unique;
    host.sendFrame(R"({"name":"init","config":{"Debug":true,"LogFile":")" + logName + R"("}})");
    // The open_files answer shows the message thread was not held up while the log was being
    // opened, for example by a FIFO with no reader.
    host.sendFrame(R"({"name":"add_file","pathLoc":)" + JsonOf(Json::Value(file)) + "}");
    const Json::Value answer = host.readEvent();
    EXPECT_EQ(answer["name"], "open_files") << "the host's message thread goes on";
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
  }
  // Checked once after all cases. The hard link shares the victim's contents, so any write or
  // truncation through nat.log would show here.
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  // The old fallback of a home-less process, a shared folder.
  EXPECT_FALSE(std::filesystem::exists("/tmp/.local/state/skyhaul/" + unique));
}

}  // namespace
