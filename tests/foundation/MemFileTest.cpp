/*
 * Checks MemFile, an in-memory file that builds multipart form bodies and also answers stdio-style
 * calls. Form parts are appended in call order, each opened by the boundary HttpHeader uses, and
 * endForm writes the closing boundary. The file-part overloads for raw pointers, shared arrays and
 * shared BufferViews must all give the same bytes. Other tests fix how the buffer grows, how
 * oversized or null writes are refused, and what each call returns once the file is closed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/HttpHeader.h"
#include "foundation/MemFile.h"

namespace {

// Boundary lines in the body are -- plus this text, and the closing one also ends in --.
const std::string kBoundary = "---------------------------7da1d41060a1a";

// Copies exactly size() bytes, so NULs and CRs inside the body survive the comparison.
std::string Body(MemFile& file) { return std::string(file.getBuffer(), static_cast<size_t>(file.size())); }

}  // namespace

TEST(MemFile, BoundaryComesFromTheHeaderSet) {
  MemFile file;
  EXPECT_EQ(file.m_boundary, kBoundary);
  EXPECT_EQ(file.m_boundary, HttpHeader().m_boundary);
  EXPECT_EQ(file.size(), 0);
  EXPECT_EQ(file.m_capacity, 0);
}

TEST(MemFile, FormBodiesAreByteExact) {
  MemFile field;
  field.addField("a", "1");
  field.endForm();
  EXPECT_EQ(Body(field), "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + kBoundary +
                             "--\r\n");

  const std::string filePartHead = "--" + kBoundary +
                                   "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"k.bin\"\r\n"
                                   "Content-Type: application/octet-stream\r\n"
                                   "Content-Transfer-Encoding: binary\r\n\r\n";
  const std::string end = "--" + kBoundary + "--\r\n";

  MemFile zero;
  zero.addFilePart("k.bin", static_cast<const unsigned char*>(nullptr), 0, "file");
  zero.endForm();
  // A null pointer with length 0 still writes a complete part with an empty payload.
  EXPECT_EQ(Body(zero), filePartHead + "\r\n" + end);

  boost::shared_array<char> bytes(new char[4]{'a', '\0', '\r', 'z'});
  MemFile shared;
  shared.addNumberField("n", 18446744073709551615ull);  // the signed text of the same bits
  shared.addFilePart("k.bin", bytes, 4, "file");
  shared.endForm();
  EXPECT_EQ(Body(shared), "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n-1\r\n" +
                              filePartHead + std::string("a\0\rz", 4) + "\r\n" + end);

  auto view = std::make_shared<BufferView<char>>(bytes, 4);
  MemFile viewed;
  viewed.addFilePart("k.bin", view, "file");
  // Without endForm the body has no closing boundary and ends right after the part's trailing
  // CRLF.
  MemFile raw;
  raw.addFilePart("k.bin", reinterpret_cast<const unsigned char*>(bytes.get()), 4, "file");
  EXPECT_EQ(Body(viewed), filePartHead + std::string("a\0\rz", 4) + "\r\n");
  EXPECT_EQ(Body(raw), Body(viewed));
}

TEST(MemFile, NamesCannotBreakTheBody) {
  MemFile file;
  file.addField("x\"y", "v\"1");
  file.addFilePart("/home/u/a\"b\r\nc.txt", static_cast<const unsigned char*>(nullptr), 0, "f\n");
  // Quotes, CR and LF in field names and file names are percent-encoded, so they cannot end the
  // header line or the quoted name. The field value is written as it is.
  EXPECT_EQ(Body(file), "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"x%22y\"\r\n\r\nv\"1\r\n--" +
                            kBoundary +
                            "\r\nContent-Disposition: form-data; name=\"f%0A\"; filename=\"/home/u/a%22b%0D%0Ac.txt\"\r\n"
                            "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n\r\n");
}

TEST(MemFile, GrowsInSteps) {
  // Capacity grows in 65536-byte steps. One write of exactly 65536 into an empty file gets two
  // steps. Reaching 65536 through writes of 1 and 65535 stays at one step, since the second write
  // still fits.
  struct { std::string name; int first, second, capacity; } cases[] = {
      {"one byte", 1, 0, 65536},
      {"exactly a step", 65536, 0, 131072},
      {"filled to a step", 1, 65535, 65536},
      {"past a step", 65536, 1, 131072},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemFile file;
    std::string a(c.first, 'a'), b(c.second, 'b');
    EXPECT_EQ(file.write(a.data(), 1, a.size()), a.size());
    if (!b.empty()) {
      EXPECT_EQ(file.write(b.data(), 1, b.size()), b.size());
    }
    EXPECT_EQ(file.m_capacity, c.capacity);
    EXPECT_EQ(file.size(), c.first + c.second);
  }
  MemFile file;
  char byte = 'x';
  // 1 << 20 times 1 << 20 is 2^40 bytes, more than an int can count, so the write is refused. A
  // zero element size or a null source also writes nothing.
  EXPECT_EQ(file.write(&byte, 1 << 20, size_t(1) << 20), 0u);  // beyond an int: refused
  EXPECT_EQ(file.write(&byte, 0, 1), 0u);
  EXPECT_EQ(file.write(nullptr, 1, 1), 0u);
  EXPECT_EQ(file.size(), 0);
}

TEST(MemFile, FileOperations) {
  MemFile file;
  EXPECT_EQ(file.write("line1\nline2", 1, 11), 11u);
  EXPECT_EQ(file.tell(), 11);
  EXPECT_TRUE(file.eof());
  // Seeking before the start clamps to 0 and still reports success, while an origin other than 0,
  // 1 or 2 is refused.
  EXPECT_TRUE(file.seek(-5, 0));
  EXPECT_EQ(file.tell(), 0);
  EXPECT_FALSE(file.seek(0, 3));
  char line[16];
  EXPECT_STREQ(file.gets(line, sizeof(line)), "line1\n");
  EXPECT_EQ(file.getc(), 'l');
  // Unlike fgets, gets returns nullptr when it meets the end before a line break, even though text
  // was left.
  EXPECT_EQ(file.gets(line, sizeof(line)), nullptr);  // met the end first
  EXPECT_EQ(file.getc(), -1);
  // The end minus 2 is position 9, so a read of 5 gets only the two bytes e2.
  EXPECT_TRUE(file.seek(-2, 2));
  char two[2];
  EXPECT_EQ(file.read(two, 1, 5), 2u);
  EXPECT_EQ(std::string(two, 2), "e2");
  EXPECT_TRUE(file.seek(4, 1));  // past the end
  EXPECT_EQ(file.error(), 1);
  // Seeking 4 past the end is allowed and leaves error() at 1. putc then writes at 15, giving size
  // 16, and keeps only the low byte 0x41 of 0x141.
  EXPECT_TRUE(file.putc(0x141));
  EXPECT_EQ(file.size(), 16);
  EXPECT_EQ(file.getBuffer()[15], 0x41);
  EXPECT_EQ(file.flush(), 0);

  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.isOpen());
  // After close, size, tell and error return -1, eof reports true, and write, putc and seek all
  // fail.
  EXPECT_EQ(file.size(), -1);
  EXPECT_EQ(file.tell(), -1);
  EXPECT_EQ(file.error(), -1);
  EXPECT_TRUE(file.eof());
  EXPECT_EQ(file.write("a", 1, 1), 0u);
  EXPECT_FALSE(file.putc('a'));
  EXPECT_FALSE(file.seek(0, 0));
}
