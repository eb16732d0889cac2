/*
 * Tests the post item and its folder form: the JSON record each writes, how they load the page's
 * records and form fields, and which values loading refuses or reads tolerantly. It also checks
 * how the server path is encoded. The fixture resets the shared settings before and after every
 * test, so a setting applied in one test cannot reach the next. Files are written to a temporary
 * folder so sizes can be read from disk.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "component/PostItem.h"
#include "component/PostItemFd.h"
#include "component/Settings.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "tests/support/JsonValues.h"
#include "tests/support/TempDir.h"

namespace {

class PostItemTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings::instance().reset(); }
  void TearDown() override { Settings::instance().reset(); }
  TempDir m_dir;
};

TEST_F(PostItemTest, FileRecordIsExact) {
  const std::string path = m_dir.write("a b.txt", "hello");
  PostItem item;
  // setPath returns the size it reads from disk, 5 here.
  EXPECT_EQ(item.setPath(Utf8ToWide(path)), 5);
  item.lenSvr = 3;
  // Only lenSvr and the md5 field are set by hand; the rest of the record comes from the path and
  // the file.
  item.fields["md5"] = "5d41402abc4b2a76b9719d911017c592";
  Json::Value record(Json::objectValue);
  item.toJson(record);
  // ext keeps its dot, and sizeLoc spells the five bytes as text.
  EXPECT_EQ(WriteJson(record), "{\"ext\":\".txt\",\"lenLoc\":5,\"lenSvr\":3,"
                               "\"md5\":\"5d41402abc4b2a76b9719d911017c592\",\"nameLoc\":\"a b.txt\","
                               "\"pathLoc\":" + JsonOf(path) + ",\"sizeLoc\":\"5 bytes\"}\n");
}

TEST_F(PostItemTest, RecordOfADeletedOrMissingFileReadsZero) {
  const struct {
    const char* name;
    std::string path;
    const char* expected;
  } cases[] = {
      {"no path", "", "{\"ext\":\"\",\"lenLoc\":0,\"lenSvr\":0,\"md5\":\"\",\"nameLoc\":\"\","
                      "\"pathLoc\":\"\",\"sizeLoc\":\"0byte\"}\n"},
      {"missing", "/nonexistent-dir/x.bin",
       "{\"ext\":\".bin\",\"lenLoc\":0,\"lenSvr\":0,\"md5\":\"\",\"nameLoc\":\"x.bin\","
       "\"pathLoc\":\"/nonexistent-dir/x.bin\",\"sizeLoc\":\"0byte\"}\n"},
  };
  // With no file, the record still has every key: md5 empty, lenLoc 0 and sizeLoc 0byte. ext and
  // nameLoc come from the path text alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PostItem item;
    item.setPath(Utf8ToWide(c.path));
    Json::Value record(Json::objectValue);
    item.toJson(record);
    EXPECT_EQ(WriteJson(record), c.expected);
  }
  // Listed, then deleted: the size is read again when the record is written.
  const std::string path = m_dir.write("gone.jpg", std::string(2048, 'x'));
  PostItem item;
  EXPECT_EQ(item.setPath(Utf8ToWide(path)), 2048);
  std::remove(path.c_str());
  Json::Value record(Json::objectValue);
  item.toJson(record);
  EXPECT_EQ(record["lenLoc"].asInt64(), 0);
  EXPECT_EQ(record["sizeLoc"].asString(), "0byte");
  // The member keeps the size read at setPath; only the record reads the disk again.
  EXPECT_EQ(item.lenLoc, 2048);
}

TEST_F(PostItemTest, LoadPostKeepsThePagesFormFields) {
  const std::string path = m_dir.write("f.bin", std::string(10, 'z'));
  PostItem item;
  // Field values of any scalar type become text: 3, 1.5, true, and null as an empty string.
  item.loadPost(Parse(R"({"name":"post_file","id":12,"lenSvr":4,"pathLoc":)" + JsonOf(path) +
                      R"(,"fields":{"lenLoc":"7","md5":"abc","n":3,"r":1.5,"t":true,"z":null}})"));
  EXPECT_EQ(item.id, 12);
  EXPECT_EQ(item.lenSvr, 4);
  // lenLoc comes from the file on disk, 10, not from the field's 7; the field itself is kept as
  // given, and pathLoc is added to the fields.
  EXPECT_EQ(item.lenLoc, 10);
  EXPECT_EQ(item.pathLoc, Utf8ToWide(path));
  EXPECT_EQ(item.md5(), "abc");
  const std::map<std::string, std::string> expected = {
      {"lenLoc", "7"}, {"md5", "abc"}, {"n", "3"}, {"pathLoc", path},
      {"r", "1.5"},    {"t", "true"},  {"z", ""}};
  EXPECT_EQ(item.fields, expected);

  PostItem bare;
  bare.loadPost(Parse(R"({"name":"post_file","pathLoc":)" + JsonOf(path) + "}"));
  // Without fields, loading adds lenLoc from disk and pathLoc; md5() is empty when there is no md5
  // field.
  const std::map<std::string, std::string> added = {{"lenLoc", "10"}, {"pathLoc", path}};
  EXPECT_EQ(bare.fields, added);
  EXPECT_EQ(bare.md5(), "");
}

TEST_F(PostItemTest, LoadPostRefusesValuesItCannotConvert) {
  // Each record holds one value loadPost cannot take. These are an array or object as a field
  // value, a string id or lenSvr, and a path given as an array. The last is an id of 4294967296,
  // one past the largest unsigned 32-bit value.
  const char* cases[] = {
      R"({"id":1,"pathLoc":"/x","fields":{"a":[1]}})",
      R"({"id":1,"pathLoc":"/x","fields":{"a":{"b":1}}})",
      R"({"id":"1","pathLoc":"/x"})",
      R"({"id":1,"lenSvr":"5","pathLoc":"/x"})",
      R"({"id":1,"pathLoc":["/x"]})",
      R"({"id":4294967296,"pathLoc":"/x"})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    PostItem item;
    EXPECT_THROW(item.loadPost(Parse(text)), std::exception);
  }
}

TEST_F(PostItemTest, FolderRecordGivesEachFileItsFields) {
  const std::string a = m_dir.write("a.txt", "123");
  const std::string b = m_dir.write("b.txt", "12345");
  PostItemFd folder;
  // The folder's lenLoc arrives as the text 100 and is read as a number. It and lenSvr become the
  // folder lengths handed to each file.
  folder.load(Parse(R"({"name":"check_folder","id":3,"idSvr":34,"idFile":12,"lenLoc":"100",
      "lenSvr":40,"pathLoc":"/dir","fields":{"uid":"folder-uid","md5":"folder","extra":"e"},
      "files":[
        {"idLoc":5,"pathLoc":)" + JsonOf(a) + R"(,"lenLoc":999,"lenSvr":"2","uid":"7",
         "idSvr":9,"pathSvr":"dir/\u00e4 b.txt","md5":"m1","complete":true,"nameLoc":"a.txt"},
        {"idLoc":"6","pathLoc":)" + JsonOf(b) + R"(}
      ]})"));
  EXPECT_EQ(folder.id, 3);
  EXPECT_EQ(folder.idSvr, 34);
  EXPECT_EQ(folder.idFile, 12);
  EXPECT_EQ(folder.lenLoc, 100);
  EXPECT_EQ(folder.folderLenLoc, 100);
  EXPECT_EQ(folder.folderLenSvr, 40);
  EXPECT_EQ(folder.pathLoc, L"/dir");
  // The folder's own fields are empty after load because they are copied into each file.
  EXPECT_TRUE(folder.fields.empty());
  ASSERT_EQ(folder.files.size(), 2u);

  const PostItem& f1 = *folder.files[0];
  EXPECT_EQ(f1.id, 5);
  EXPECT_EQ(f1.lenSvr, 2);
  EXPECT_EQ(f1.lenLoc, 3);  // the size on disk, not the record's 999
  EXPECT_TRUE(f1.complete);
  // The entry's idSvr goes only into its fields, so the member stays 0, and idFile is the folder's
  // 12.
  EXPECT_EQ(f1.idSvr, 0);
  EXPECT_EQ(f1.idFile, 12);
  EXPECT_EQ(f1.folderLenSvr, 40);
  EXPECT_EQ(f1.folderLenLoc, 100);
  // extra comes from the folder, while uid and md5 come from the entry and replace the folder's.
  // fd-idSvr is the folder's idFile. pathSvr is URL-encoded with / as %2F, ä as %C3%A4, the space
  // as + and even the dot as %2E.
  const std::map<std::string, std::string> fields1 = {
      {"extra", "e"},  {"fd-idSvr", "12"}, {"idSvr", "9"}, {"lenLoc", "3"},
      {"md5", "m1"},   {"pathSvr", "dir%2F%C3%A4+b%2Etxt"}, {"uid", "7"}};
  EXPECT_EQ(f1.fields, fields1);

  const PostItem& f2 = *folder.files[1];
  // An idLoc given as the text 6 is read as 6.
  EXPECT_EQ(f2.id, 6);
  EXPECT_FALSE(f2.complete);
  // Keys the entry lacks get 0 or an empty value, so the folder's uid and md5 do not carry
  // through.
  const std::map<std::string, std::string> fields2 = {
      {"extra", "e"}, {"fd-idSvr", "12"}, {"idSvr", "0"}, {"lenLoc", "5"},
      {"md5", ""},    {"pathSvr", ""},    {"uid", "0"}};
  EXPECT_EQ(f2.fields, fields2);

  Json::Value record(Json::objectValue);
  folder.toJson(record);
  // The folder writes only a files list, one record per entry.
  ASSERT_EQ(record.getMemberNames(), std::vector<std::string>{"files"});
  ASSERT_EQ(record["files"].size(), 2u);
  EXPECT_EQ(record["files"][0]["nameLoc"].asString(), "a.txt");
  EXPECT_EQ(record["files"][0]["md5"].asString(), "m1");
  EXPECT_EQ(record["files"][1]["lenLoc"].asInt64(), 5);
}

TEST_F(PostItemTest, FolderRecordErrorsKeepWhatWasRead) {
  const struct {
    const char* name;
    const char* record;
    size_t files;
    bool whole;  // what load answers
  } cases[] = {
      {"no files", R"({"id":1})", 0, true},
      {"null", "null", 0, true},
      {"tolerant readings are no error", R"({"id":[1],"lenLoc":"x","files":[{"idLoc":{},"lenSvr":true}]})", 1,
       true},
      {"not an object", "5", 0, false},
      {"files not an array", R"({"id":1,"files":{"a":1}})", 0, false},
      {"files a string", R"({"id":1,"files":"x"})", 0, false},
      {"second file's folder fields fail", R"({"files":[{"idLoc":1},{"idLoc":2}],"fields":{"x":[1]}})", 0, false},
      {"bad entry is kept with what it read", R"({"files":[{"idLoc":1,"md5":[1]},{"idLoc":2}]})", 2, false},
      {"entry that is no object", R"({"files":[7,{"idLoc":2}]})", 2, false},
  };
  // load answers false when some part could not be read, and keeps each entry read so far. A bad
  // md5 or a non-object entry still leaves both entries, while bad folder fields leave none.
  // Wrongly typed ids and lengths read as 0 and are no error, and null loads as an empty record.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PostItemFd folder;
    // whole starts opposite to the expected answer, so a throw from load also fails the next
    // check.
    bool whole = !c.whole;
    EXPECT_NO_THROW(whole = folder.load(Parse(c.record)));
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(folder.files.size(), c.files);
  }
  PostItemFd folder;
  folder.load(Parse(R"({"files":[{"idLoc":1,"lenSvr":8,"md5":[1]}]})"));
  ASSERT_EQ(folder.files.size(), 1u);
  // The failing md5 stops that entry's fields, but the id and lenSvr read before it stay.
  EXPECT_EQ(folder.files[0]->id, 1);
  EXPECT_EQ(folder.files[0]->lenSvr, 8);
  // The entry's fields were not reached; the folder's own ones were.
  EXPECT_EQ(folder.files[0]->fields, (std::map<std::string, std::string>{{"fd-idSvr", "0"}}));
}

TEST_F(PostItemTest, ServerPathIsEncodedAsTheSettingsSay) {
  // This system's ANSI code page is UTF-8, so both forms give the same bytes.
  for (const char* encodeType : {"utf-8", "UTF-8", "", "gbk"}) {
    SCOPED_TRACE(encodeType);
    // The encoding is applied through the shared settings, which the fixture resets.
    Settings::instance().apply([&](SettingsValues& s) { s.EncodeType = encodeType; });
    PostItemFd folder;
    folder.load(Parse(R"({"files":[{"pathSvr":"a/\u00e9 1"}]})"));
    ASSERT_EQ(folder.files.size(), 1u);
    // a/é 1 gives a%2F%C3%A9+1 under each of the four settings.
    EXPECT_EQ(folder.files[0]->fields["pathSvr"], "a%2F%C3%A9+1");
  }
}

TEST(JsonToInt, ReadsTolerantly) {
  const struct {
    const char* json;
    int i32;
    int64_t i64;
  } cases[] = {
      {R"("42abc")", 42, 42},
      {R"("  -3x")", -3, -3},
      {R"("abc")", 0, 0},
      {"7.0", 7, 7},
      {"7.5", 0, 0},
      {"true", 0, 0},
      {"null", 0, 0},
      {"[1]", 0, 0},
      {R"({"a":1})", 0, 0},
      {"-5", -5, -5},
      {R"("4294967297")", 1, 4294967297LL},
      {"2147483648", 0, 2147483648LL},
      {"9223372036854775807", 0, INT64_MAX},
      {"9223372036854775808", 0, 0},
      {"1e300", 0, 0},
  };
  // A string gives its leading integer after any spaces, else 0. A number is taken only when whole
  // and in range, so 7.0 gives 7 but 7.5, 9223372036854775808 and 1e300 give 0. Booleans, null,
  // arrays and objects give 0. The string 4294967297 is 2^32 + 1, so the 32-bit reading gives 1
  // while the 64-bit one keeps the whole value. 2147483648 is one past the int range and gives 0
  // there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json::Value v = Parse(c.json);
    EXPECT_EQ(JsonToInt(v), c.i32);
    EXPECT_EQ(JsonToInt64(v), c.i64);
  }
  const Json::Value object(Json::objectValue);
  // A missing member reads as null and therefore as 0.
  EXPECT_EQ(JsonToInt(object["missing"]), 0);
}

}  // namespace
