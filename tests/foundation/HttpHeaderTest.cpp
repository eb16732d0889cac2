/*
 * Checks HttpHeader's default header set and the rules of set: what it accepts, replaces, ignores
 * and refuses, and the order text() writes.
 */
#include <gtest/gtest.h>

#include "foundation/HttpHeader.h"

TEST(HttpHeader, FreshSetIsAcceptThenMultipartContentType) {
  HttpHeader h;
  EXPECT_EQ(h.text(),
            "Accept: */*\r\n"
            "Content-Type: multipart/form-data; boundary=---------------------------7da1d41060a1a\r\n");
}

TEST(HttpHeader, SetIgnoresEmptyValuesOrdersByteWiseAndRefusesLineBreaks) {
  HttpHeader h;
  // Erasing by name leaves only Accept. text() writes names in byte order, so capitalised names
  // come before lower-case x-amz-date.
  h.m_headers.erase("Content-Type");
  EXPECT_TRUE(h.set("x-amz-date", "20130524T000000Z"));
  EXPECT_TRUE(h.set("Host", "a"));
  EXPECT_TRUE(h.set("Host", "b"));
  EXPECT_TRUE(h.set("Date", ""));  // ignored, not created
  h.setContentLength(5242880);
  EXPECT_FALSE(h.set("X-Evil", "v\r\nInjected: 1"));
  EXPECT_FALSE(h.set("Bad\nName", "v"));
  EXPECT_EQ(h.text(),
            "Accept: */*\r\nContent-Length: 5242880\r\nHost: b\r\nx-amz-date: 20130524T000000Z\r\n");
}
