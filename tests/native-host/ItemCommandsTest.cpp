/*
 * Drives the real host program with add_file, check_file, stop_file, post_file and folder commands
 * and compares whole answers as JSON text. Case tables run against one host or a fresh one per
 * row. A known follow-up message, a second add_file or check_file 999, marks where a row's own
 * answers end, so silence can be told from a late answer. ResultOf skips progress events and
 * returns an item's final check outcome. Files are made in a TempDir, including sparse ones at and
 * above the size maximum.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/native-host/HostTestEvents.h"
#include "tests/support/HostProcess.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// The path goes through JsonOf, so quotes in file names are escaped in the message.
std::string AddFile(const std::string& path) {
  return R"({"name":"add_file","pathLoc":)" + JsonOf(Json::Value(path)) + "}";
}

TEST(ItemCommands, AddFileAnswersWithTheFilesRecord) {
  TempDir dir;
  // 1536 bytes is 1.5 KiB, so sizeLoc reads "1.50 KB". The name holds a UTF-8 ä and double quotes
  // to exercise escaping in the answer.
  const std::string named = dir.write("\xC3\xA4 \"q\".JPG", std::string(1536, 'x'));
  const std::string plain = dir.write("README", "hello");
  // The blank after the last dot makes the expected ext "" rather than ".jpg ".
  const std::string blank = dir.write("a.jpg ", "hello");
  const std::string folder = dir.file("sub.d");
  std::filesystem::create_directory(folder);
  const std::string fifo = dir.file("pipe.fifo");
  // The FIFO has no writer, and the row expects size 0 and an answer, so reading its size must not
  // wait for one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Expected answers are raw frame bodies compared byte for byte, with members sorted by name and
  // the trailing newline included.
  const struct {
    const char* name;
    std::string message;
    std::string answer;  // the whole frame body; "" for no answer
  } cases[] = {
      {"file", AddFile(plain),
       R"({"files":[{"ext":"","lenLoc":5,"lenSvr":0,"md5":"","nameLoc":"README","pathLoc":)" +
           JsonOf(Json::Value(plain)) + R"(,"sizeLoc":"5 bytes"}],"name":"open_files"})" + "\n"},
      {"name with quotes and non-ASCII", AddFile(named),
       "{\"files\":[{\"ext\":\".JPG\",\"lenLoc\":1536,\"lenSvr\":0,\"md5\":\"\",\"nameLoc\":"
       "\"\xC3\xA4 \\\"q\\\".JPG\",\"pathLoc\":" + JsonOf(Json::Value(named)) +
           ",\"sizeLoc\":\"1.50 KB\"}],\"name\":\"open_files\"}\n"},
      {"a blank after the last dot leaves no extension", AddFile(blank),
       R"({"files":[{"ext":"","lenLoc":5,"lenSvr":0,"md5":"","nameLoc":"a.jpg ","pathLoc":)" +
           JsonOf(Json::Value(blank)) + R"(,"sizeLoc":"5 bytes"}],"name":"open_files"})" + "\n"},
      {"folder reads as size 0", AddFile(folder),
       R"({"files":[{"ext":".d","lenLoc":0,"lenSvr":0,"md5":"","nameLoc":"sub.d","pathLoc":)" +
           JsonOf(Json::Value(folder)) + R"(,"sizeLoc":"0byte"}],"name":"open_files"})" + "\n"},
      {"FIFO reads as size 0 without blocking", AddFile(fifo),
       R"({"files":[{"ext":".fifo","lenLoc":0,"lenSvr":0,"md5":"","nameLoc":"pipe.fifo","pathLoc":)" +
           JsonOf(Json::Value(fifo)) + R"(,"sizeLoc":"0byte"}],"name":"open_files"})" + "\n"},
      {"empty path", R"({"name":"add_file","pathLoc":""})", ""},
      {"no path", R"({"name":"add_file"})", ""},
      {"missing file", AddFile(dir.file("missing.txt")), ""},
      {"unreadable path", R"({"name":"add_file","pathLoc":["/tmp"]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess host;
    host.sendFrame(c.message);
    // A following known answer shows whether the case answered anything.
    host.sendFrame(AddFile(plain));
    // For a silent row, this first frame is already the follow-up's answer.
    const auto first = host.readFrame();
    ASSERT_TRUE(first);
    // No answer is expected, so the first frame must be the README record from the follow-up
    // add_file.
    if (c.answer.empty()) {
      EXPECT_NE(first->find("\"nameLoc\":\"README\""), std::string::npos) << *first;
    } else {
      EXPECT_EQ(*first, c.answer);
      // After the row's own answer, the follow-up's answer must still arrive.
      EXPECT_TRUE(host.readFrame());
    }
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
  }
}

TEST(ItemCommands, CheckFileReadsItsIdentifier) {
  TempDir dir;
  const std::string path = JsonOf(Json::Value(dir.write("hello.txt", "hello")));
  const struct {
    const char* id;  // the member as sent; "" for none
    int expected;
  } cases[] = {
      {R"("id":12,)", 12},   {R"("id":"12",)", 12}, {R"("id":" 12abc",)", 12},
      {R"("id":12.0,)", 12}, {R"("id":12.5,)", 0},  {R"("id":true,)", 0},
      {"", 0},               {R"("id":null,)", 0},  {R"("id":[12],)", 0},
      {R"("id":-7,)", -7},   {R"("id":4294967296,)", 0},
  };
  // One host serves every row, each answered under the id it was read as. For example, " 12abc"
  // reads as 12, while 12.5, true and 4294967296 (2^32, beyond 32 bits) read as 0.
  HostProcess host;
  // Each row waits for its result before the next is sent, so repeated ids such as 12 and 0 cannot
  // pick up an earlier row's answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    host.sendFrame(std::string(R"({"name":"check_file",)") + c.id + R"("pathLoc":)" + path + "}");
    const Json::Value result = ResultOf(host, c.expected);
    EXPECT_EQ(JsonOf(result), "{\"id\":" + std::to_string(c.expected) +
                                  R"(,"md5":"5d41402abc4b2a76b9719d911017c592","name":"md5_complete"})");
  }
}

// A path holding a lone surrogate escape (what JSON.stringify makes of a
// name cut inside an emoji) names the file with U+FFFD in its place, as a
// browser reads it; the check runs and is answered.
TEST(ItemCommands, ALoneSurrogateEscapeReadsAsTheReplacementCharacter) {
  TempDir dir;
  // U+FFFD as UTF-8. Each file name holds it where the lone surrogate stands in the message.
  const std::string fffd = "\xEF\xBF\xBD";
  dir.write("photo" + fffd, "hello");
  dir.write(fffd + ".jpg", "hello");
  // Paths are spliced into the JSON text unescaped, so the backslash-u sequence in each row
  // reaches the host as a JSON escape, not as raw bytes.
  const std::string folder = dir.path() + "/";
  const struct {
    const char* name;
    std::string pathLoc;  // as written in the message
  } cases[] = {
      {"a lone high half", folder + "photo\\ud83d"},
      {"a lone low half", folder + "\\ude00.jpg"},
  };
  HostProcess host;
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.sendFrame(R"({"name":"check_file","id":)" + std::to_string(id) + R"(,"pathLoc":")" + c.pathLoc + R"("})");
    EXPECT_EQ(JsonOf(ResultOf(host, id)), "{\"id\":" + std::to_string(id) +
                                              R"(,"md5":"5d41402abc4b2a76b9719d911017c592","name":"md5_complete"})");
    ++id;
  }
}

TEST(ItemCommands, CheckFileRefusesEmptyAndOversizedFiles) {
  TempDir dir;
  // The empty file, a missing path and the folder itself all expect post_error 5.
  const std::string empty = dir.write("empty.bin", "");
  const std::string huge = dir.write("huge.bin", "");
  std::filesystem::resize_file(huge, 21474836481ULL);  // sparse: one byte above the maximum
  const std::string six = dir.write("six.bin", "123456");
  const std::string five = dir.write("five.bin", "12345");
  const struct {
    const char* name;
    std::string path;
    const char* answer;
  } cases[] = {
      {"empty", empty, R"({"id":1,"name":"post_error","value":5})"},
      {"missing", dir.file("none"), R"({"id":1,"name":"post_error","value":5})"},
      {"folder", dir.path(), R"({"id":1,"name":"post_error","value":5})"},
      {"above the fixed maximum", huge, R"({"id":1,"name":"post_error","value":4})"},
      {"above the page's limit", six, R"({"id":1,"name":"post_error","value":4})"},
      {"at the page's limit", five,
       R"({"id":1,"md5":"827ccb0eea8a706c4c34a16891f84e7b","name":"md5_complete"})"},
  };
  HostProcess host;
  // The 5-byte limit holds for every row of this host. six.bin (6 bytes) answers 4, and five.bin
  // passes with its digest.
  host.sendFrame(R"({"name":"init","config":{"FileSizeLimit":"5"}})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.sendFrame(R"({"name":"check_file","id":1,"pathLoc":)" + JsonOf(Json::Value(c.path)) + "}");
    EXPECT_EQ(JsonOf(ResultOf(host, 1)), c.answer);
  }
}

TEST(ItemCommands, StopFileStopsTheCheckOfItsIdentifier) {
  TempDir dir;
  const std::string huge = dir.write("max.bin", "");
  // 21474836480 is 20 × 2^30. A file this long keeps the check running while the stops are sent.
  std::filesystem::resize_file(huge, 21474836480ULL);  // sparse, exactly the maximum: accepted
  HostProcess host;
  host.sendFrame(R"({"name":"check_file","id":12,"pathLoc":)" + JsonOf(Json::Value(huge)) + "}");
  // The first event must be progress for item 12, showing the check began before any stop was
  // sent.
  const Json::Value first = host.readEvent(20s);
  EXPECT_EQ(first["name"].asString(), "md5_process");
  EXPECT_EQ(first["id"].asInt(), 12);
  // A string identifier cannot be read: that stop is abandoned. 12.9 reads
  // as 12.
  host.sendFrame(R"({"name":"stop_file","id":"12"})");
  host.sendFrame(R"({"name":"stop_file","id":12.9})");
  // Events already raised may still arrive; after that, nothing for 12.
  std::this_thread::sleep_for(1s);
  while (!host.readEvent(200ms).isNull()) {
  }
  // A further 1.5 s of silence shows that neither more progress nor an outcome for item 12
  // followed the stop.
  const Json::Value later = host.readEvent(1500ms);
  EXPECT_TRUE(later.isNull()) << JsonOf(later);
}

// A check or upload that cannot start because its message cannot be read is
// answered as its job's failure would be, with the item's identifier when
// the message names one; nothing else is added. Each row is followed by a
// known check: what arrives before its outcome is the row's answer.
TEST(ItemCommands, EveryUnreadableCheckOrUploadIsAnswered) {
  TempDir dir;
  const std::string file = JsonOf(Json::Value(dir.write("hello.txt", "hello")));
  const std::string folder = JsonOf(Json::Value(dir.path()));
  // A folder file entry that reads correctly, for rows whose fault lies elsewhere.
  const std::string entry = R"({"idLoc":1,"pathLoc":)" + file + "}";
  // A well-formed folder record but for the member named by the row.
  const auto record = [&](int id, const std::string& member) {
    // The record's id, lenLoc and pathLoc read correctly; member supplies the faulty part together
    // with its closing braces.
    return R"("id":)" + std::to_string(id) + R"(,"lenLoc":5,"pathLoc":)" + folder + "," + member;
  };
  // Check jobs answer md5_error with the text "0", uploads answer post_error with the number 0,
  // and an id that cannot be read leaves the id member out.
  const struct {
    const char* name;
    std::string message;
    std::string answer;  // "" for none
    bool first = false;  // sent as a fresh program's first message
  } cases[] = {
      {"check_file: pathLoc an array", R"({"name":"check_file","id":3,"pathLoc":[1]})",
       R"({"id":3,"name":"md5_error","value":"0"})"},
      {"check_file: pathLoc an object, id a text", R"({"name":"check_file","id":"4","pathLoc":{}})",
       R"({"id":4,"name":"md5_error","value":"0"})"},
      {"check_file: an unreadable configuration of the first message",
       R"({"name":"check_file","id":5,"pathLoc":)" + file + R"(,"config":{"AllowMultiSelect":"yes"}})",
       R"({"id":5,"name":"md5_error","value":"0"})", true},
      {"post_file: id a text", R"({"name":"post_file","id":"31","pathLoc":)" + file + "}",
       R"({"id":31,"name":"post_error","value":0})"},
      {"post_file: id a text with more after its number", R"({"name":"post_file","id":" 32abc","lenSvr":"0"})",
       R"({"id":32,"name":"post_error","value":0})"},
      {"post_file: lenSvr a text", R"({"name":"post_file","id":33,"lenSvr":"0","pathLoc":)" + file + "}",
       R"({"id":33,"name":"post_error","value":0})"},
      {"post_file: lenSvr an array", R"({"name":"post_file","id":34,"lenSvr":[0],"pathLoc":)" + file + "}",
       R"({"id":34,"name":"post_error","value":0})"},
      {"post_file: lenSvr beyond 64 bits", R"({"name":"post_file","id":35,"lenSvr":1e30,"pathLoc":)" + file + "}",
       R"({"id":35,"name":"post_error","value":0})"},
      {"post_file: an array among the fields",
       R"({"name":"post_file","id":36,"pathLoc":)" + file + R"(,"fields":{"md5":"x","a":[1]}})",
       R"({"id":36,"name":"post_error","value":0})"},
      {"post_file: an object among the fields",
       R"({"name":"post_file","id":37,"pathLoc":)" + file + R"(,"fields":{"a":{"b":1}}})",
       R"({"id":37,"name":"post_error","value":0})"},
      {"post_file: pathLoc an object", R"({"name":"post_file","id":38,"pathLoc":{}})",
       R"({"id":38,"name":"post_error","value":0})"},
      {"post_file: id an array names no item", R"({"name":"post_file","id":[39],"pathLoc":)" + file + "}",
       R"({"name":"post_error","value":0})"},
      {"post_file: id a text without a number", R"({"name":"post_file","id":"abc","pathLoc":)" + file + "}",
       R"({"name":"post_error","value":0})"},
      {"post_file: id beyond 32 bits", R"({"name":"post_file","id":4294967296,"pathLoc":)" + file + "}",
       R"({"name":"post_error","value":0})"},
      {"check_folder: files a text", "{\"name\":\"check_folder\"," + record(41, R"("files":"x"})"),
       R"({"id":41,"name":"md5_error","value":"0"})"},
      {"check_folder: pathLoc an array", R"({"name":"check_folder","id":42,"lenLoc":5,"pathLoc":[1]})",
       R"({"id":42,"name":"md5_error","value":"0"})"},
      {"check_folder: a file entry with an array",
       "{\"name\":\"check_folder\"," + record(43, R"("files":[{"idLoc":1,"md5":[1]}]})"),
       R"({"id":43,"name":"md5_error","value":"0"})"},
      {"check_folder: an array among the fields",
       "{\"name\":\"check_folder\"," + record(44, R"("fields":{"a":[1]},"files":[)" + entry + "]}"),
       R"({"id":44,"name":"md5_error","value":"0"})"},
      {"post_folder: folder a text names no item", R"({"name":"post_folder","folder":"x"})",
       R"({"name":"post_error","value":0})"},
      {"post_folder: folder an array names no item", R"({"name":"post_folder","folder":[{"id":45}]})",
       R"({"name":"post_error","value":0})"},
      {"post_folder: files an object",
       R"({"name":"post_folder","folder":{)" + record(46, R"("files":{"a":1}}})"),
       R"({"id":46,"name":"post_error","value":0})"},
      {"post_folder: a file entry that is no object",
       R"({"name":"post_folder","folder":{)" + record(47, R"("files":[7]}})"),
       R"({"id":47,"name":"post_error","value":0})"},
      {"post_folder: a file entry whose complete is a text",
       R"({"name":"post_folder","folder":{)" + record(48, R"("files":[{"idLoc":1,"complete":"true"}]}})"),
       R"({"id":48,"name":"post_error","value":0})"},
      // A stop has no answer of its own: an unreadable one stays silent.
      {"stop_file: id a text", R"({"name":"stop_file","id":"12"})", ""},
      {"stop_file: id an array", R"({"name":"stop_file","id":[12]})", ""},
      {"stop_file: an unreadable configuration of the first message",
       R"({"name":"stop_file","id":12,"config":{"AllowMultiSelect":"yes"}})", "", true},
      // What stays silent: no command, a name out of the table, and the
      // folder jobs that well-formed records name but that cannot run.
      {"no JSON", R"({"name":"post_file","id":50,)", ""},
      {"a name out of the table", R"({"name":"Post_file","id":"51"})", ""},
      {"post_folder without a folder", R"({"name":"post_folder"})", ""},
      {"check_folder of a missing folder",
       R"({"name":"check_folder","id":52,"lenLoc":5,"pathLoc":)" + JsonOf(Json::Value(dir.file("none"))) + "}", ""},
  };
  // Check 999 of the 5-byte file follows every row; its md5_complete marks the end of that row's
  // answers.
  const std::string probe = R"({"name":"check_file","id":999,"pathLoc":)" + file + "}";
  // Most rows share one host in turn. Rows marked first get a fresh host, because their fault lies
  // in the first message's configuration.
  auto shared = std::make_unique<HostProcess>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HostProcess> fresh;
    // fresh keeps a per-row host alive until the end of the iteration; host refers to it or to the
    // shared one.
    HostProcess& host = c.first ? *(fresh = std::make_unique<HostProcess>()) : *shared;
    host.sendFrame(c.message);
    host.sendFrame(probe);
    std::vector<std::string> answers;
    for (;;) {
      const Json::Value e = host.readEvent();
      // A null event ends the row as a failure, because the probe's outcome never arrived.
      ASSERT_FALSE(e.isNull()) << "no outcome of the check that followed";
      // Progress events of 999 are passed over; any event of another id counts as the row's
      // answer.
      if (e["id"] == Json::Value(999)) {
        if (e["name"] == "md5_complete") break;
        continue;
      }
      answers.push_back(JsonOf(e));
    }
    // Each row must therefore produce exactly one event, or none for the silent rows.
    EXPECT_EQ(answers, c.answer.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.answer});
  }
}

}  // namespace
