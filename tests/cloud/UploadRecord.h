#pragma once
// The record of a test upload: the local file at path holding bytes, sent
// to bucket "bk" of provider at url with the tests' keys, named by the MD5
// of its bytes.
#include <memory>
#include <string>

#include "foundation/Digest.h"
#include "foundation/StringUtil.h"
#include "src/cloud/ResRequest.h"

template <class Record = cloud::ResRequest>
std::shared_ptr<Record> UploadRecord(const std::string& provider, const std::string& url, const std::string& path,
                                     const std::string& bytes) {
  auto record = std::make_shared<Record>();
  record->m_name = provider;
  record->m_bucket = "bk";
  record->m_ak = "AKIDTEST";
  record->m_sk = "secret/key";
  record->m_url = Utf8ToWide(url);
  record->m_md5 = Md5Hex(bytes);
  record->setLocalFile(Utf8ToWide(path));
  return record;
}
