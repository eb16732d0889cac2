#include <gtest/gtest.h>

#include "src/cloud/MimeTypes.h"

namespace {

TEST(MimeTypes, LooksUpExactExtensions) {
  const struct {
    const char* extension;
    const char* type;
  } cases[] = {
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".jpe", "image/jpeg"},
      {".jfif", "image/jpeg"},
      {".png", "image/png"},
      {".xhtml", "text/html"},
      {".xml", "text/xml"},
      {".xsl", "text/xml"},
      // Types that differ from the usual registrations, kept as the
      // services have always received them.
      {".mp4", "video/mpeg4"},
      {".wav", "video/wav"},
      {".mi", "video/mid"},
      {".mid", "video/mid"},
      {".mm", "video/x-pn-realaudio"},
      {".ico", "image/x-icon"},
      {".bmp", "application/x-bmp"},
      {".js", "text/x-javascript"},
      {".wam", "video/x-ms-wma"},
      {".m3u", "video/mpegurl"},
      {".rp", "image/vnd.rn-realpix"},
      // Not in the table: no case folding, the dot is part of the key.
      {".JPG", "application/octet-stream"},
      {".Png", "application/octet-stream"},
      {"jpg", "application/octet-stream"},
      {"", "application/octet-stream"},
      {".exe", "application/octet-stream"},
      {".gz", "application/octet-stream"},
  };
  const MimeTypes types;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(types.lookup(c.extension), c.type);
    EXPECT_EQ(MimeTypes::instance().lookup(c.extension), c.type);
  }
}

}  // namespace
