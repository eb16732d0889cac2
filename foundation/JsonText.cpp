#include "foundation/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>

namespace {

std::unique_ptr<Json::StreamWriter> MakeWriter() {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  builder["commentStyle"] = "None";
  return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

}  // namespace

std::string WriteJson(const Json::Value& value) {
  // One writer per thread: events are written from every engine thread.
  thread_local std::unique_ptr<Json::StreamWriter> writer = MakeWriter();
  std::ostringstream out;
  writer->write(value, &out);
  out << '\n';
  return out.str();
}

bool ReadJson(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader(Json::Features::all());
    Json::Value parsed;
    if (!reader.parse(text, parsed, false)) return false;
    root.swap(parsed);
    return true;
  } catch (...) {
    // jsoncpp throws on excessive nesting; such text does not parse.
    return false;
  }
}
