#pragma once
// The final answer to one item's job, for tests that drive the real host
// program.
#include <json/value.h>

#include <chrono>
#include <string>

#include "tests/support/Deadline.h"
#include "tests/support/HostProcess.h"

// Events until the one that ends item id's check ("md5_complete",
// "md5_error" or "post_error"); events of other items are skipped. A null
// value when none arrives in time.
inline Json::Value ResultOf(HostProcess& host, int id,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = TimeLeft(deadline);
    if (left.count() <= 0) return Json::Value();
    const Json::Value e = host.readEvent(left);
    if (e.isNull()) return e;
    const std::string name = e["name"].asString();
    if (e["id"] == Json::Value(id) &&
        (name == "md5_complete" || name == "md5_error" || name == "post_error"))
      return e;
  }
}
