#include "src/cloud/qcloud/QCloudMultipartUploader.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <locale>

#include "foundation/FileUtil.h"
#include "foundation/MemFile.h"
#include "foundation/StringUtil.h"
#include "platform/Clock.h"
#include "src/Biz/Log.h"
#include "src/Network/http/ClientRequest.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qcloud/QCloudFileApi.h"

namespace qcloud {

QCloudMultipartUploader::QCloudMultipartUploader() { m_partSize = kSliceSize; }

void QCloudMultipartUploader::post(bool) {
  if (!m_request) {
    fail();
    return;
  }
  beginRun(GetFileSize64(m_request->m_localPath));
  m_session.clear();
  m_stored = false;
  // A file emptied or gone since it was measured has no slice to send.
  if (m_lenLoc.load() <= 0) {
    LOG_DEBUG("读取本地文件失败：" << m_request->m_localPath);
    fail();
    return;
  }
  run();
}

void QCloudMultipartUploader::run() {
  bool ok = initiate();
  // Whatever the service says it holds (the file already stored, or every
  // byte of it in the session), the file on disk must be the object its
  // checksum names before the run says so: the part loop proves it before
  // the last slice goes, or, with none left to send, over the whole file.
  if (ok) {
    if (m_stored) m_blockCur = m_blockCount;
    ok = uploadParts();
  }
  LOG_DEBUG("所有文件块上传完毕");
  LOG_DEBUG("文件合并结束");
  finishRun(ok);
}

bool QCloudMultipartUploader::initiate() {
  MemFile form;
  form.addField("op", "upload_slice");
  // The service reads "sha" as lower-case hex, as the one-request upload
  // sends it; the page's text may be upper-case.
  form.addField("sha", boost::algorithm::to_lower_copy(m_request->m_md5, std::locale::classic()));
  form.addField("filesize", Int64ToString(m_lenLoc.load()));
  form.addField("slice_size", IntToString(m_partSize));
  form.endForm();
  const cloud::CloudRequest request = FormRequest(m_request, form);

  LOG_DEBUG("开始发送请求数据");
  cloud::CloudReply reply;
  if (!sendLogged(request, reply, kInitiateFailed)) return false;
  const CosReply answer = ReadCosReply(reply.body);
  if (answer.alreadyStored()) {
    LOG_DEBUG("文件已存在");
    m_stored = true;
    return true;
  }
  if (reply.status != 200 || !answer.succeeded()) {
    // Whatever the service refused, a slice would be refused as well.
    LOG_DEBUG("初始化错误，状态：" << reply.status << " 详细信息：" << LoggableReply(reply.body));
    return false;
  }
  if (!parseInitiate(answer.data)) {
    LOG_DEBUG("初始化成功，解析返回值失败：" << LoggableReply(reply.body));
    return false;
  }
  return true;
}

bool QCloudMultipartUploader::parseInitiate(const Json::Value& data) {
  if (!data.isObject()) return false;
  const Json::Value& session = data["session"];
  if (!session.isString() || session.asString().empty()) return false;
  const Json::Value& offsetValue = data["offset"];
  int64_t offset = 0;
  if (!offsetValue.isNull()) {
    if (!offsetValue.isInt64()) return false;
    offset = offsetValue.asInt64();
  }
  const int64_t lenLoc = m_lenLoc.load();
  if (offset < 0 || offset > lenLoc) return false;  // not this file's session
  m_session = session.asString();
  if (offset == lenLoc) {
    m_blockCur = m_blockCount;  // the service holds every byte
  } else {
    // The service may hold part of a slice (a connection cut in the middle
    // of one): go on from the start of that slice, never after it, so the
    // object has no hole.
    m_blockCur = static_cast<int>(offset / m_partSize);
  }
  const int64_t confirmed = std::min<int64_t>(static_cast<int64_t>(m_blockCur) * m_partSize, lenLoc);
  m_lenSvr.store(confirmed);
  m_posted.store(confirmed);
  return true;
}

bool QCloudMultipartUploader::uploadPart(const cloud::PartData& part) {
  MemFile form;
  form.addField("op", "upload_slice");
  form.addField("session", m_session);
  form.addField("offset", Int64ToString(part.offset));
  form.addFilePart(m_request->key(), reinterpret_cast<const unsigned char*>(part.data.m_data.get()), part.length,
                   "filecontent");
  form.endForm();
  cloud::CloudRequest request = FormRequest(m_request, form);
  request.partLen = part.length;

  LOG_DEBUG(" 总块数：" << m_blockCount << "块索引：" << part.index + 1 << " 块位置：" << part.offset
                      << " 块大小：" << part.length);
  LOG_DEBUG("开始发送块数据");
  cloud::CloudReply reply;
  if (!sendLogged(request, reply, PartFailed(part.index))) return false;
  // A 200 proves the slice only with the service's code 0 in its body.
  if (reply.status == 200 && ReadCosReply(reply.body).succeeded()) {
    onSliceDone(part.index, part.length);
    return true;
  }
  LOG_DEBUG("块上传错误 索引：" << part.index << " 状态：" << reply.status << " 错误信息：" << LoggableReply(reply.body));
  return false;
}

bool QCloudMultipartUploader::complete() { return true; }

void QCloudMultipartUploader::removeResumeFile() {}

void QCloudMultipartUploader::onSliceDone(int index, int length) {
  m_timer.m_lastActivity.store(platform::TickCount());
  const int64_t done = std::min<int64_t>(static_cast<int64_t>(index) * m_partSize + length, m_lenLoc.load());
  m_lenSvr.store(done);
  m_posted.store(done);
  m_blockCur = index + 1;
}

}  // namespace qcloud
