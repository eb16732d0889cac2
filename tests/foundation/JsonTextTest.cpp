#include <gtest/gtest.h>

#include "foundation/JsonText.h"

TEST(JsonText, WritesCompactSortedUtf8WithLineBreak) {
  Json::Value v;
  v["name"] = "open_files";
  v["files"][0]["nameLoc"] = "\xE4\xB8\xAD\"\x01";
  v["id"] = 3;
  EXPECT_EQ(WriteJson(v),
            "{\"files\":[{\"nameLoc\":\"\xE4\xB8\xAD\\\"\\u0001\"}],\"id\":3,\"name\":\"open_files\"}\n");
}

TEST(JsonText, ReadsCommentsAndAnyRootButNotBrokenOrDeepText) {
  Json::Value v;
  EXPECT_TRUE(ReadJson("{\"name\":\"x\"} // trailing comment", v));
  EXPECT_EQ(v["name"].asString(), "x");
  EXPECT_TRUE(ReadJson("/* c */ [1,2]", v));
  EXPECT_TRUE(v.isArray());
  EXPECT_FALSE(ReadJson("{\"name\":", v));
  EXPECT_FALSE(ReadJson(std::string(100000, '['), v));
}
