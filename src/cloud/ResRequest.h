#pragma once
// The request record: one storage account (provider name, bucket, region,
// keys, endpoint, folder) and, once an upload is prepared, the local file
// (path, extension, MIME type, checksum). The configured record is made by
// the configuration reader and never changed afterwards; each upload copies
// it into a record of its own that belongs to the upload's thread.
// The secret key lives here only: it is never logged, shown or written out.
#include <json/value.h>

#include <memory>
#include <string>

namespace cloud {

class ResRequest {
 public:
  ResRequest() = default;
  virtual ~ResRequest() = default;
  ResRequest(const ResRequest&) = delete;
  ResRequest& operator=(const ResRequest&) = delete;

  // Local path + ".cloud.cfg": the multipart uploaders' resume file.
  virtual std::wstring resumePath() const;
  // Reads "bucket", "name", "ak", "sk", "url", "region" and "folder" of a
  // "Cloud" object as text; a missing or null member gives an empty text,
  // and so does an array or object member. Every field read is replaced.
  virtual void parse(const Json::Value& cloud);
  // Copies every account and file field of other, the cached key included.
  virtual void copyFrom(const std::shared_ptr<ResRequest>& other);

  // md5 + extension, computed on the first call and cached from then on.
  std::string key();
  // folder + key(); a non-empty folder gains a trailing "/" first (the
  // field itself changes).
  std::string objectKey();
  std::string contentType() const { return m_contentType; }
  // Sets the local path, its extension (with the dot, empty when the name
  // has none) and the MIME type of that extension.
  void setLocalFile(const std::wstring& path);
  // Sets "md5", "url" (storedUrl), "nameSvr" (the key, without the folder),
  // "pathLoc", "bucket" and "region" of target; the resume files are built
  // on it.
  void toJson(Json::Value& target);
  // The url as resume files store and compare it: UTF-8, with a user name
  // and password before the host replaced by "<redacted>".
  std::string storedUrl() const;

  std::string m_region;
  std::string m_bucket;
  std::string m_ak;
  std::string m_sk;           // secret: never log it
  std::string m_md5;          // the item's checksum text
  std::string m_checksumType; // its algorithm, by DataCrypto::create's name
  std::string m_contentType;
  std::wstring m_url;
  std::wstring m_localPath;
  std::string m_ext;          // UTF-8, with its leading "."
  std::string m_key;          // cached by key()
  std::string m_folder;
  std::string m_name;         // provider name
};

// A "Cloud" member as text: strings as sent, numbers and booleans in the
// JSON library's text form; missing, null, arrays and objects give "".
std::string MemberText(const Json::Value& cloud, const char* key);

}  // namespace cloud
