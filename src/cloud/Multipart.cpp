/*
 * Reads and writes the multipart-upload records. Parts move between the resume file's JSON array
 * and a map keyed by part number, and that map is rendered as the XML body that completes the
 * upload. Helpers pull single text members from JSON, and the root name, the initiate answer or
 * the error code from S3-style XML; on bad input each gives empty text instead of failing. The
 * CloudUri base returns empty paths for every slot.
 */
#include "src/cloud/Multipart.h"

#include "foundation/StringUtil.h"

namespace cloud {

std::string TextMember(const Json::Value& root, const char* name) {
  // Only objects are indexed; a member of another type, such as a number, reads as "".
  if (!root.isObject()) return std::string();
  const Json::Value& v = root[name];
  return v.isString() ? v.asString() : std::string();
}

std::string XmlRootName(const std::string& body) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return std::string();
  return doc.document_element().name();
}

bool ReadInitiateXml(const std::string& body, CloudResult& answer) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return false;
  // An absent element yields an empty node whose text reads as "", so an Error document still
  // returns true with both fields empty.
  const pugi::xml_node result = doc.child("InitiateMultipartUploadResult");
  answer.key = result.child("Key").text().get();
  answer.uploadId = result.child("UploadId").text().get();
  return true;
}

std::string XmlErrorCode(const std::string& body) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return std::string();
  return doc.child("Error").child("Code").text().get();
}

void Part::fromJson(const Json::Value& record) {
  index = 1;
  if (record.isObject()) {
    const Json::Value& v = record["index"];
    // Only a value that fits an int replaces the default; a string "2" or a fraction such as 2.5
    // leaves index 1.
    if (v.isInt()) index = v.asInt();
    etag = TextMember(record, "etag");
    md5Loc = TextMember(record, "md5Loc");
  }
}

void Part::toJson(Json::Value& array) const {
  Json::Value record(Json::objectValue);
  record["index"] = index;
  record["etag"] = etag;
  record["md5Loc"] = md5Loc;
  array.append(record);
}

void Part::toXml(pugi::xml_node& parent) const {
  pugi::xml_node part = parent.append_child("Part");
  part.append_child("PartNumber").text().set(IntToString(index).c_str());
  part.append_child("ETag").text().set(etag.c_str());
}

std::shared_ptr<Part> Multipart::part(int index) {
  auto found = m_parts.find(index);
  if (found != m_parts.end()) return found->second;
  auto created = std::make_shared<Part>();
  created->index = index;
  m_parts[index] = created;
  return created;
}

void Multipart::fromJson(const Json::Value& blocks) {
  if (!blocks.isArray() && !blocks.isObject()) return;
  for (const Json::Value& record : blocks) {
    auto p = std::make_shared<Part>();
    p->fromJson(record);
    // emplace never overwrites: two records without "index" both read as 1, and only the first is
    // kept.
    m_parts.emplace(p->index, p);  // the first record of an index wins
  }
}

void Multipart::toJson(Json::Value& blocks) const {
  for (const auto& entry : m_parts) entry.second->toJson(blocks);
}

std::string Multipart::toXml() const {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("CompleteMultipartUpload");
  // The map iterates in ascending key order, so parts appear as PartNumber 1, 2, 3 whatever order
  // they were added in.
  for (const auto& entry : m_parts) entry.second->toXml(root);
  xml_string_writer writer;
  doc.save(writer, "", pugi::format_raw);
  std::string text = writer.result;
  static const std::string kDeclaration = "<?xml version=\"1.0\"?>";
  size_t at = text.find(kDeclaration);
  // Only the first occurrence is erased, leaving e.g.
  // <CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>abc</ETag></Part></CompleteMultipartUpload>.
  if (at != std::string::npos) text.erase(at, kDeclaration.size());
  return text;
}

void CloudResult::fromJson(const Json::Value& root) {
  if (!root.isObject()) return;
  uploadId = TextMember(root, "uploadId");
  key = TextMember(root, "key");
}

void CloudResult::toJson(Json::Value& root) const {
  root["key"] = key;
  root["uploadId"] = uploadId;
}

std::wstring CloudUri::objectPath(const std::shared_ptr<ResRequest>&) { return std::wstring(); }
std::wstring CloudUri::initiatePath(const std::shared_ptr<ResRequest>&) { return std::wstring(); }
std::wstring CloudUri::path() { return std::wstring(); }
std::wstring CloudUri::completePath(const std::shared_ptr<ResRequest>&, const CloudResult&) {
  return std::wstring();
}

void xml_string_writer::write(const void* data, size_t size) {
  result.append(static_cast<const char*>(data), size);
}

}  // namespace cloud
