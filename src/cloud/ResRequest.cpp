/*
 * Fills and copies the request record, derives the object key from the checksum and extension, and
 * writes the fields that the resume files compare.
 */
#include "src/cloud/ResRequest.h"

#include "src/Network/http/ClientRequest.h"
#include "src/cloud/MimeTypes.h"
#include "foundation/LocalFile.h"
#include "foundation/StringUtil.h"

namespace cloud {

std::string MemberText(const Json::Value& cloud, const char* key) {
  if (!cloud.isObject()) return std::string();
  const Json::Value& v = cloud[key];
  // Containers give empty text; asString turns other kinds into their text form, so the number 5
  // becomes "5".
  if (v.isNull() || v.isArray() || v.isObject()) return std::string();
  return v.asString();
}

// The resume file sits beside the local file: "C:\a\b.zip" gives "C:\a\b.zip.cloud.cfg".
std::wstring ResRequest::resumePath() const { return m_localPath + L".cloud.cfg"; }

void ResRequest::parse(const Json::Value& cloud) {
  m_bucket = MemberText(cloud, "bucket");
  m_name = MemberText(cloud, "name");
  m_ak = MemberText(cloud, "ak");
  m_sk = MemberText(cloud, "sk");
  m_url = Utf8ToWide(MemberText(cloud, "url"));
  m_region = MemberText(cloud, "region");
  m_folder = MemberText(cloud, "folder");
}

void ResRequest::copyFrom(const std::shared_ptr<ResRequest>& other) {
  // A null source or a copy from itself leaves the record unchanged.
  if (!other || other.get() == this) return;
  m_region = other->m_region;
  m_bucket = other->m_bucket;
  m_ak = other->m_ak;
  m_sk = other->m_sk;
  m_md5 = other->m_md5;
  m_checksumType = other->m_checksumType;
  m_contentType = other->m_contentType;
  m_url = other->m_url;
  m_localPath = other->m_localPath;
  m_ext = other->m_ext;
  m_key = other->m_key;
  m_folder = other->m_folder;
  m_name = other->m_name;
}

std::string ResRequest::key() {
  // Once cached, a later change of m_md5 or m_ext no longer changes the key; for example, "ab12"
  // and ".png" give "ab12.png".
  if (m_key.empty()) m_key = m_md5 + m_ext;
  return m_key;
}

std::string ResRequest::objectKey() {
  // For example, folder "img" becomes "img/" and stays so, giving "img/ab12.png", while an empty
  // folder gives the bare key.
  if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
  return m_folder + key();
}

void ResRequest::setLocalFile(const std::wstring& path) {
  m_localPath = path;
  m_ext = WideToUtf8(LocalFileInfo(path).m_ext);
  m_contentType = MimeTypes::instance().lookup(m_ext);
}

std::string ResRequest::storedUrl() const { return WideToUtf8(LoggableUrl(m_url)); }

void ResRequest::toJson(Json::Value& target) {
  target["md5"] = m_md5;
  target["url"] = storedUrl();
  target["nameSvr"] = Utf8RoundTrip(key());
  target["pathLoc"] = WideToUtf8(m_localPath);
  target["bucket"] = m_bucket;
  target["region"] = m_region;
}

}  // namespace cloud
