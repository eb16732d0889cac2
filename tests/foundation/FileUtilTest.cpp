/*
 * Checks the local file helpers against a temporary folder that the fixture fills with several
 * entries. These are a regular file, an empty file, a subfolder, a FIFO, a sparse file just over 5
 * GiB and a path that does not exist. Size and existence queries, whole-file reads, MapFile's
 * windowed reads and error codes, and LocalFileInfo's path splitting all run over these entries.
 * Every helper therefore meets folders, pipes and sizes beyond 32 bits.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/FileUtil.h"
#include "foundation/LocalFile.h"
#include "foundation/MapFile.h"
#include "foundation/StringUtil.h"
#include "tests/support/TempDir.h"

namespace {

// Tests build UTF-8 paths but the helpers take wide strings, so every call goes through this
// conversion.
std::wstring W(const std::string& path) { return Utf8ToWide(path); }

// A temporary folder with a file, an empty file, a folder, a FIFO and a
// sparse file above 4 GiB.
class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    file = dir.write("hello.txt", "hello world");
    empty = dir.write("empty", "");
    folder = dir.file("sub");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    sparse = dir.file("sparse.bin");
    int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate to 5 GiB + 3 writes no data, so the file is large in size but small on disk; only
    // the last three bytes, end, are written.
    ASSERT_EQ(ftruncate(fd, kSparseSize), 0);
    ASSERT_EQ(pwrite(fd, "end", 3, kSparseSize - 3), 3);
    close(fd);
    missing = dir.file("missing");
  }

  // 5 × 2^30 + 3 = 5368709123 bytes, beyond both the 32-bit and int ranges.
  static constexpr int64_t kSparseSize = 5LL * 1024 * 1024 * 1024 + 3;
  TempDir dir;
  std::string file, empty, folder, fifo, sparse, missing;
};

}  // namespace

TEST_F(LocalFiles, SizesCountRegularFilesOnly) {
  struct { std::string name, path; int64_t size; } cases[] = {
      {"file", file, 11}, {"empty", empty, 0}, {"folder", folder, 0},
      {"fifo", fifo, 0},  {"sparse", sparse, kSparseSize}, {"missing", missing, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only regular files report a size. Folders, FIFOs and missing paths all read as 0, so 0 alone
    // cannot tell an empty file from a failure.
    EXPECT_EQ(GetFileSize64(W(c.path)), c.size);
  }
  // A missing file gives the same 0byte text that FormatByteSize gives for 0.
  EXPECT_EQ(GetFileSizeText(W(missing)), L"0byte");
  EXPECT_EQ(GetFileSizeText(W(file)), FormatByteSize(11));
}

TEST_F(LocalFiles, PathExistsForAnyEntryWithoutOpeningIt) {
  struct { std::string name, path; bool exists; } cases[] = {
      {"file", file, true}, {"folder", folder, true}, {"fifo", fifo, true},
      {"missing", missing, false}, {"empty path", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Existence must hold for the FIFO too, without blocking on it.
    EXPECT_EQ(PathExists(W(c.path)), c.exists);
  }
}

TEST_F(LocalFiles, WholeFileReadsRefuseWhatTheyCannotHoldWhole) {
  int size = -1;
  auto data = ReadFileToArray(W(file), size);
  ASSERT_TRUE(data);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(std::string(data.get()), "hello world");  // NUL-terminated

  data = ReadFileToArray(W(empty), size);
  ASSERT_TRUE(data);
  EXPECT_EQ(size, 0);
  // An empty file still gives a buffer holding only the terminating NUL, so a null result always
  // means failure.
  EXPECT_EQ(data[0], '\0');

  auto view = LoadFileView(W(file));
  ASSERT_TRUE(view);
  EXPECT_EQ(std::string(view->m_data.get(), view->m_length), "hello world");
  auto emptyView = LoadFileView(W(empty));
  ASSERT_TRUE(emptyView);
  EXPECT_EQ(emptyView->m_length, 0);
  BufferView<char> bv = ReadFileToBufferView(W(file));
  EXPECT_EQ(std::string(bv.m_data.get(), bv.m_length), "hello world");

  // Folders, FIFOs (without blocking), missing files, and files too large
  // for one buffer give nothing.
  for (const auto& path : {folder, fifo, missing, sparse}) {
    SCOPED_TRACE(path);
    // size is set to -1 first to show that each failure resets it to 0. The FIFO must be refused
    // without hanging, and the sparse file because its size does not fit one buffer.
    size = -1;
    EXPECT_FALSE(ReadFileToArray(W(path), size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(LoadFileView(W(path)));
    EXPECT_EQ(ReadFileToBufferView(W(path)).m_length, 0);
  }
}

TEST_F(LocalFiles, MapFileReadsViewsAndStopsAtTheEnd) {
  Brevak::IO::MapFile map;
  EXPECT_EQ(map.allocationGranularity(), 65536u);
  ASSERT_TRUE(map.open(W(file)));
  EXPECT_EQ(map.m_size, 11);
  char buffer[64] = {};
  EXPECT_EQ(map.read(buffer, 64), 11);  // count larger than the rest
  EXPECT_EQ(std::string(buffer, 11), "hello world");
  EXPECT_EQ(map.read(buffer, 64), 0);
  map.seek(11);
  EXPECT_EQ(map.read(buffer, 64), 0);
  // Seeking before the start is not an error: the read returns 0 and m_error stays false.
  map.seek(-1);
  EXPECT_EQ(map.read(buffer, 64), 0);
  EXPECT_FALSE(map.m_error);
  map.close();

  // Above 4 GiB: offsets are 64-bit.
  Brevak::IO::MapFile big;
  ASSERT_TRUE(big.open(W(sparse)));
  EXPECT_EQ(big.m_size, kSparseSize);
  // The offset 5 GiB is past 2^32, so cutting it to 32 bits would land near the start. Here three
  // bytes remain before the end.
  big.seek(5LL * 1024 * 1024 * 1024);
  EXPECT_EQ(big.read(buffer, 64), 3);
  EXPECT_EQ(std::string(buffer, 3), "end");
  big.close();
}

TEST_F(LocalFiles, MapFileOpenFailures) {
  struct { std::string name, path; int code; } cases[] = {
      {"missing", missing, 1}, {"folder", folder, 1}, {"fifo", fifo, 1}, {"empty", empty, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Brevak::IO::MapFile map;
    EXPECT_FALSE(map.open(W(c.path)));
    EXPECT_TRUE(map.m_error);
    // Missing, folder and FIFO paths fail with code 1, while an empty file fails with the separate
    // code 2.
    EXPECT_EQ(map.m_errorCode, c.code);
    EXPECT_FALSE(map.m_mapping);
    char buffer[8];
    EXPECT_EQ(map.read(buffer, 8), 0);
    // The error stays: a later open of a good file fails as well.
    EXPECT_FALSE(map.open(W(file)));
  }
}

TEST_F(LocalFiles, FileTruncatedAfterOpenGivesAShortReadNotPadding) {
  std::string path = dir.write("shrinks", std::string(200000, 'x'));
  Brevak::IO::MapFile map;
  ASSERT_TRUE(map.open(W(path)));
  // The file shrinks from 200000 to 70000 bytes after the map is already open.
  ASSERT_EQ(truncate(path.c_str(), 70000), 0);
  std::string buffer(131072, '\0');
  // The first 65536 bytes, one granularity unit, still lie inside the file and are read whole
  // without error.
  EXPECT_EQ(map.read(buffer.data(), 65536), 65536);
  EXPECT_FALSE(map.m_error);
  // This read asks for 131072 bytes but gets only 70000 − 65536 = 4464, the part that still
  // exists, and sets error code 3.
  EXPECT_EQ(map.read(buffer.data(), 131072), 70000 - 65536);
  EXPECT_TRUE(map.m_error);
  EXPECT_EQ(map.m_errorCode, 3);
  // After that error every read returns 0.
  EXPECT_EQ(map.read(buffer.data(), 131072), 0);
  map.close();
}

TEST_F(LocalFiles, LocalFileInfoSplitsThePath) {
  struct { std::wstring path, ext, name, folder; } cases[] = {
      {L"/a/b.txt", L".txt", L"b.txt", L"/a"},
      {L"/a/b.c/noext", L"", L"noext", L"/a/b.c"},
      {L"/root.tar.gz", L".gz", L"root.tar.gz", L"/"},
      {L"bare.md", L".md", L"bare.md", L""},
      // A blank after the last dot: no extension, as the Windows shell says.
      {L"/a/a.b c", L"", L"a.b c", L"/a"},
      {L"/a/a.jpg ", L"", L"a.jpg ", L"/a"},
      {L"/a/a b.jpg", L".jpg", L"a b.jpg", L"/a"},
      {L"/a/.profile", L".profile", L".profile", L"/a"},
  };
  // The extension includes its dot and comes only from the last dot of the name, never from a
  // folder. A blank after that dot means no extension, and a name starting with a dot is all
  // extension. A bare name has an empty folder, while a file at the root has folder /.
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    LocalFileInfo info(c.path);
    EXPECT_EQ(info.m_path, c.path);
    EXPECT_EQ(info.m_ext, c.ext);
    EXPECT_EQ(info.m_name, c.name);
    EXPECT_EQ(info.m_folder, c.folder);
    EXPECT_EQ(info.m_size, 0);
    EXPECT_EQ(info.m_sizeText, L"0byte");
  }
  // An empty path leaves every text empty, even m_sizeText, whereas a missing file still gets
  // 0byte.
  LocalFileInfo none(L"");
  EXPECT_EQ(none.m_size, 0);
  EXPECT_TRUE(none.m_path.empty() && none.m_ext.empty() && none.m_name.empty() && none.m_folder.empty() &&
              none.m_sizeText.empty());
  // A real file fills m_size from disk, here the 5 GiB sparse size.
  LocalFileInfo real(W(sparse));
  EXPECT_EQ(real.m_size, kSparseSize);
  EXPECT_EQ(real.m_name, L"sparse.bin");
  EXPECT_EQ(real.m_folder, W(dir.path()));
}
