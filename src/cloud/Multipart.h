#pragma once
// The model that the multipart uploaders share: the parts the service has
// acknowledged (Part, Multipart), the answer of the initiate request
// (CloudResult), the base of the path builders (CloudUri), and their JSON
// forms inside the resume files. Owned by one uploader, used on its thread.
#include <json/value.h>

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <string>

namespace cloud {

class ResRequest;

class Part {
 public:
  virtual ~Part() = default;

  // "index" (1 when absent), "etag", "md5Loc" ("" when absent). Members of
  // another type read as absent.
  void fromJson(const Json::Value& record);
  // Appends {"etag","index","md5Loc"} to array.
  void toJson(Json::Value& array) const;
  // Appends <Part><PartNumber>n</PartNumber><ETag>etag</ETag></Part>.
  void toXml(pugi::xml_node& parent) const;

  int index = 1;
  std::string etag;
  std::string md5Loc;
};

class Multipart {
 public:
  virtual ~Multipart() = default;

  // The part of that index, created empty when there is none.
  std::shared_ptr<Part> part(int index);
  // Adds the parts of a JSON array (or object); the first record of an
  // index wins; parts already held stay.
  virtual void fromJson(const Json::Value& blocks);
  // Appends one record per part, in ascending index, to the array blocks.
  virtual void toJson(Json::Value& blocks) const;
  // The CompleteMultipartUpload document on one line, without declaration.
  std::string toXml() const;

  size_t size() const { return m_parts.size(); }
  void clear() { m_parts.clear(); }

  std::map<int, std::shared_ptr<Part>> m_parts;
};

class CloudResult {
 public:
  virtual ~CloudResult() = default;

  // "uploadId" and "key" of root ("" when absent or not text).
  virtual void fromJson(const Json::Value& root);
  virtual void toJson(Json::Value& root) const;

  std::string uploadId;
  std::string key;
};

// Base of the path builders; the provider ones fill the slots they need.
class CloudUri {
 public:
  virtual ~CloudUri() = default;
  virtual std::wstring objectPath(const std::shared_ptr<ResRequest>& request);
  virtual std::wstring initiatePath(const std::shared_ptr<ResRequest>& request);
  virtual std::wstring path();
  virtual std::wstring completePath(const std::shared_ptr<ResRequest>& request, const CloudResult& result);
};

// A text member of a JSON object; "" when root is not an object or the
// member is absent or not text.
std::string TextMember(const Json::Value& root, const char* name);

// The S3 XML answers that AWS and OSS share. The name of the root element
// of body; "" when body is not XML.
std::string XmlRootName(const std::string& body);
// The Key and UploadId of an InitiateMultipartUploadResult (each "" when
// absent, as in an Error document); false when body is not XML.
bool ReadInitiateXml(const std::string& body, CloudResult& answer);
// The Code of S3's Error document; "" when body is none.
std::string XmlErrorCode(const std::string& body);

// Collects what the XML library saves.
class xml_string_writer : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override;
  std::string result;
};

}  // namespace cloud
