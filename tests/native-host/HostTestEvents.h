#pragma once
// Small helpers for tests that drive the real host program: the JSON text
// of a value and the final answer to one item's job.
#include <json/value.h>

#include <chrono>
#include <string>

#include "foundation/JsonText.h"
#include "tests/support/HostProcess.h"

// Compact JSON of a value, without the line break.
inline std::string JsonOf(const Json::Value& value) {
  std::string text = WriteJson(value);
  if (!text.empty()) text.pop_back();
  return text;
}

inline Json::Value Message(const std::string& text) {
  Json::Value v;
  ReadJson(text, v);
  return v;
}

// Events until the one that ends item id's check ("md5_complete",
// "md5_error" or "post_error"); events of other items are skipped. A null
// value when none arrives in time.
inline Json::Value ResultOf(HostProcess& host, int id,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Json::Value();
    const Json::Value e = host.readEvent(left);
    if (e.isNull()) return e;
    const std::string name = e["name"].asString();
    if (e["id"] == Json::Value(id) &&
        (name == "md5_complete" || name == "md5_error" || name == "post_error"))
      return e;
  }
}
