/*
 * Tests how CommandHost dispatches JSON text to named handlers. A handler runs once only for an
 * object whose "name" is a string equal, case included, to a registered command. Anything else
 * runs nothing. A second test checks the file-dialog state a new host starts with.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Controls/CommandHost.h"
#include "Controls/MessageValue.h"

namespace {

// A host whose table holds recording handlers.
class RecordingHost : public CommandHost {
 public:
  RecordingHost() {
    addCommand("paste_files", [this](Json::Value&) { ran.push_back("paste_files"); });
    addCommand("check_file", [this](Json::Value& m) {
      ran.push_back("check_file:" + std::to_string(ReadInt32(m, "id")));
    });
    // Binding a name twice keeps the first handler: dispatching paste_files records "paste_files",
    // never "second binding".
    addCommand("paste_files", [this](Json::Value&) { ran.push_back("second binding"); });
  }
  void send(const Json::Value&) override {}
  std::vector<std::string> ran;
};

TEST(CommandHost, DispatchesOnlyObjectsWithAKnownStringName) {
  // A trailing // comment is accepted. A string id, a non-object message, a non-string or miscased
  // name, or text that fails to parse runs nothing.
  const struct { const char* text; const char* ran; } cases[] = {
      {R"({"name":"paste_files"} // comment)", "paste_files"},
      {R"({"name":"check_file","id":7})", "check_file:7"},
      {R"({"name":"check_file","id":"12"})", ""},  // abandoned: a string id
      // A lone surrogate escape, as JSON.stringify makes of a cut emoji.
      {R"({"name":"check_file","id":8,"pathLoc":"photo\ud83d"})", "check_file:8"},
      {R"({"name":"check_file","id":9,"pathLoc":"\ude00.jpg"})", "check_file:9"},
      {R"(["paste_files"])", ""},
      {R"("paste_files")", ""},
      {"5", ""},
      {"null", ""},
      {R"({"name":"Paste_Files"})", ""},
      {R"({"name":5})", ""},
      {R"({"name":true})", ""},
      {R"({"name":["paste_files"]})", ""},
      {R"({"name":{}})", ""},
      {R"({})", ""},
      {R"({"name":"paste_files")", ""},
      {"", ""},
  };
  // A new host for each case, so each case expects at most one record.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingHost host;
    host.dispatch(c.text);
    const std::vector<std::string> expected =
        *c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{};
    EXPECT_EQ(host.ran, expected);
  }
}

TEST(CommandHost, DefaultCommandState) {
  struct Probe : RecordingHost {
    void check() {
      EXPECT_TRUE(m_allowMultiSelect);
      EXPECT_EQ(m_filesLimit, 0);
      EXPECT_TRUE(m_initDir.empty());
      // The filter is a NUL-separated list ending in two NULs. The explicit length 15 (9 + 1 + 3 +
      // 2) keeps the embedded NULs, which a plain literal would cut at the first.
      EXPECT_EQ(m_filter, std::wstring(L"All Files\0*.*\0\0", 15));
    }
  } probe;
  probe.check();
}

}  // namespace
