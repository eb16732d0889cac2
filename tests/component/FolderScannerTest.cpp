/*
 * Tests the folder scanner by building small trees in a temporary folder, scanning them and
 * checking the JSON record that toJson writes. Summary turns a record into one line so many trees
 * fit in one table, and one test compares a whole record byte for byte. The cases fix the
 * numbering and order of folders and files, which entries are skipped, the totals and size texts,
 * and the empty record for paths that name no folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "component/FolderScanner.h"
#include "foundation/JsonText.h"
#include "foundation/StringUtil.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The scanned record in short: each folder as name=idLoc<pidLoc, each file
// as path under the root=idLoc<pidLoc(lenLoc), then the counts, "lenLoc"
// and "size". Keys that are absent show as "-".
std::string Summary(const Json::Value& e, const std::string& root) {
  // A path under root loses the root and its slash; any other path is kept whole behind a question
  // mark so a mismatch shows in the summary.
  const auto rel = [&](const std::string& p) {
    return p.compare(0, root.size() + 1, root + "/") == 0 ? p.substr(root.size() + 1) : "?" + p;
  };
  std::string s = "folders:";
  // Iterating a missing key of a const value walks nothing, so the dash is the only sign that the
  // list was absent.
  if (!e.isMember("folders")) s += " -";
  for (const auto& f : e["folders"])
    s += " " + rel(f["pathLoc"].asString()) + "=" + f["idLoc"].asString() + "<" + f["pidLoc"].asString();
  s += " | files:";
  if (!e.isMember("files")) s += " -";
  for (const auto& f : e["files"])
    s += " " + rel(f["pathLoc"].asString()) + "=" + f["idLoc"].asString() + "<" + f["pidLoc"].asString() +
         "(" + f["lenLoc"].asString() + ")";
  // The tail reads filesCount/foldersCount, then the byte total, then its text, as in 2/1 8 8
  // bytes.
  s += " | " + e["filesCount"].asString() + "/" + e["foldersCount"].asString() + " " +
       e["lenLoc"].asString() + " " + e["size"].asString();
  return s;
}

// A failed assertion returns from Link only, so the case goes on and then fails on its summary.
void Link(const std::string& target, const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); }

TEST(FolderScanner, RecordsOfSmallTrees) {
  const struct {
    const char* name;
    std::function<void(const TempDir&)> make;
    int filesLimit;
    const char* summary;
  } cases[] = {
      {"a file beside a subfolder with a file",
       [](const TempDir& d) {
         // The root is folder 0, so s is 1. Files are numbered on their own from 0, and each shows
         // its folder's id after the <. a.txt sorts before s, so it is file 0.
         d.write("s/b.txt", "12345");
         d.write("a.txt", "abc");
       },
       0, "folders: s=1<0 | files: a.txt=0<0(3) s/b.txt=1<1(5) | 2/1 8 8 bytes"},
      {"nested folders are numbered depth first",
       [](const TempDir& d) {
         // The walk enters a folder as soon as it reaches it in name order: s1 is 1, s1/s2 is 2,
         // s3 is 3. So x in s1/s2 becomes file 0 before z in s1. The empty z still counts as a
         // file.
         d.write("s3/y", "y");
         d.write("s1/s2/x", "xx");
         d.write("s1/z", "");
       },
       0, "folders: s1=1<0 s1/s2=2<1 s3=3<0 | files: s1/s2/x=0<2(2) s1/z=1<1(0) s3/y=2<3(1) | 3/3 3 3 bytes"},
      {"entries in byte order of their names",
       [](const TempDir& d) {
         // Names sort by bytes, so capital C comes before a, and the two-byte é (first byte 0xC3)
         // comes after b.
         for (const char* n : {"b", "a", "C", "a0", "\xc3\xa9"}) d.write(n, "1");
       },
       0, "folders: - | files: C=0<0(1) a=1<0(1) a0=2<0(1) b=3<0(1) \xc3\xa9=4<0(1) | 5/0 5 5 bytes"},
      {"hidden files are left out, hidden folders walked",
       [](const TempDir& d) {
         // Files whose names start with a dot are skipped at any depth, but a dot folder is
         // entered and numbered.
         d.write(".hidden", "123456");
         d.write(".cfg/.inner", "1");
         d.write(".cfg/f", "12");
       },
       0, "folders: .cfg=1<0 | files: .cfg/f=0<1(2) | 1/1 2 2 bytes"},
      {"empty folders only",
       [](const TempDir& d) {
         // With no bytes the size text is 0byte, with no space, unlike the N bytes form.
         fs::create_directories(d.file("e1/e11"));
         fs::create_directories(d.file("e2"));
       },
       0, "folders: e1=1<0 e1/e11=2<1 e2=3<0 | files: - | 0/3 0 0byte"},
      {"an empty folder", [](const TempDir&) {}, 0, "folders: - | files: - | 0/0 0 0byte"},
      {"links to folders are not followed, links to files are listed",
       [](const TempDir& d) {
         // to-s and the loop link inside s point at folders and are neither entered nor listed.
         // to-f is listed as a file with its target's three bytes, and the dangling link is
         // dropped.
         d.write("s/f", "123");
         Link(d.file("s"), d.file("to-s"));
         Link(".", d.file("s/loop"));
         Link(d.file("s/f"), d.file("to-f"));
         Link(d.file("nowhere"), d.file("dangling"));
       },
       0, "folders: s=1<0 | files: s/f=0<1(3) to-f=1<0(3) | 2/1 6 6 bytes"},
      {"a FIFO beside a file",
       [](const TempDir& d) {
         // The FIFO is neither listed nor counted.
         ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
         d.write("real", "1234");
       },
       0, "folders: - | files: real=0<0(4) | 1/0 4 4 bytes"},
      {"names that are not UTF-8 are left out with their contents",
       [](const TempDir& d) {
         // A folder whose name is not UTF-8 is dropped along with its contents, so inside adds
         // nothing to the counts.
         d.write("bad\xff.txt", "123");
         d.write("\xfe\xfe/inside", "1");
         d.write("good", "12");
       },
       0, "folders: - | files: good=0<0(2) | 1/0 2 2 bytes"},
      {"the files limit cuts nothing short",
       [](const TempDir& d) {
         // Zero-padded names keep byte order equal to numeric order. With a limit of 5, all twenty
         // files still appear, and filesLimit gives the 5 back.
         for (int i = 0; i < 20; ++i) d.write("f" + std::string(i < 10 ? "0" : "") + std::to_string(i), "1");
       },
       5,
       "folders: - | files: f00=0<0(1) f01=1<0(1) f02=2<0(1) f03=3<0(1) f04=4<0(1) f05=5<0(1) f06=6<0(1) "
       "f07=7<0(1) f08=8<0(1) f09=9<0(1) f10=10<0(1) f11=11<0(1) f12=12<0(1) f13=13<0(1) f14=14<0(1) "
       "f15=15<0(1) f16=16<0(1) f17=17<0(1) f18=18<0(1) f19=19<0(1) | 20/0 20 20 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own temporary folder, so trees from earlier cases do not mix in.
    TempDir dir;
    c.make(dir);
    FolderScanner scanner;
    scanner.scan(Utf8ToWide(dir.path()), c.filesLimit);
    Json::Value event;
    scanner.toJson(event);
    EXPECT_EQ(Summary(event, dir.path()), c.summary);
    EXPECT_EQ(scanner.filesLimit(), c.filesLimit);
  }
}

TEST(FolderScanner, RecordIsExact) {
  TempDir dir;
  dir.write("top/a.txt", "abc");
  dir.write("top/s/b.txt", "12345");
  const std::string root = dir.file("top");
  FolderScanner scanner;
  scanner.scan(Utf8ToWide(root), 0);
  Json::Value event;
  scanner.toJson(event);
  // Keys come out sorted, ids and lengths as numbers, sizeLoc and size as text, and the server
  // fields at zero or empty.
  const std::string expected =
      R"({"fdName":"top","fid":0,)"
      R"("files":[{"idLoc":0,"lenLoc":3,"lenSvr":0,"nameLoc":"a.txt","pathLoc":"ROOT/a.txt","pidLoc":0,"pidSvr":0,"sizeLoc":"3 bytes"},)"
      R"({"idLoc":1,"lenLoc":5,"lenSvr":0,"nameLoc":"b.txt","pathLoc":"ROOT/s/b.txt","pidLoc":1,"pidSvr":0,"sizeLoc":"5 bytes"}],)"
      R"("filesComplete":0,"filesCount":2,"folders":[{"idLoc":1,"idSvr":0,"nameLoc":"s","pathLoc":"ROOT/s","pathSvr":"","pidLoc":0,"pidSvr":0}],)"
      R"("foldersCount":1,"idLoc":0,"idSvr":0,"lenLoc":8,"lenSvr":0,"name":"open_folders","nameLoc":"top",)"
      R"("pathLoc":"ROOT","pathSvr":"","perSvr":"0%","pid":0,"size":"8 bytes"})"
      "\n";
  std::string want = expected;
  // Every ROOT in the expected text becomes the scanned root's path, since the pathLoc fields hold
  // full paths; the search starts again from the front after each replacement.
  for (size_t at; (at = want.find("ROOT")) != std::string::npos;) want.replace(at, 4, root);
  EXPECT_EQ(WriteJson(event), want);
}

TEST(FolderScanner, PathsThatNameNoFolderGiveAnEmptyRecord) {
  TempDir dir;
  const std::string file = dir.write("plain.txt", "1");
  const struct { const char* name; std::string path; const char* fdName; } cases[] = {
      {"missing", dir.file("missing"), "missing"},
      {"a file", file, "plain.txt"},
      {"empty path", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FolderScanner scanner;
    scanner.scan(Utf8ToWide(c.path), 0);
    Json::Value event;
    scanner.toJson(event);
    // fdName is the last part of the given path and pathLoc echoes it, even when there is nothing
    // to scan. No lists are written, and the size reads 0byte.
    EXPECT_EQ(event["fdName"].asString(), c.fdName);
    EXPECT_EQ(event["pathLoc"].asString(), c.path);
    EXPECT_FALSE(event.isMember("files"));
    EXPECT_FALSE(event.isMember("folders"));
    EXPECT_EQ(event["filesCount"].asUInt(), 0u);
    EXPECT_EQ(event["size"].asString(), "0byte");
  }
}

}  // namespace
