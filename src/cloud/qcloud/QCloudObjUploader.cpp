/*
 * Sends the whole file as one COS form POST. post() keeps the form on its stack around
 * uploadObject, request() fills it, and stored() decides whether the reply proves the file is
 * held.
 */
#include "src/cloud/qcloud/QCloudObjUploader.h"

#include "foundation/Digest.h"
#include "foundation/MemFile.h"
#include "src/cloud/CloudRequest.h"
#include "src/cloud/ResRequest.h"
#include "src/cloud/qcloud/QCloudFileApi.h"

namespace qcloud {

void QCloudObjUploader::post(bool) {
  MemFile form;
  // form outlives every request built from it here, since the request body points into it.
  uploadObject([&](const std::shared_ptr<BufferView<char>>& file) { return request(file, form); }, stored);
}

bool QCloudObjUploader::parseReply(const std::string& reply) { return ReadCosReply(reply).alreadyStored(); }

cloud::CloudRequest QCloudObjUploader::request(const std::shared_ptr<BufferView<char>>& file, MemFile& form) {
  form.addField("op", "upload");
  // The SHA-1 of the entire file, in hex.
  form.addField("sha", Sha1Hex(*file));
  form.addFilePart(m_request->key(), file, "filecontent");
  form.endForm();
  return FormRequest(m_request, form);
}

bool QCloudObjUploader::stored(const cloud::CloudReply& reply) {
  // A 200 proves the upload only with the service's code 0 in its body.
  if (reply.status == 200) {
    const CosReply answer = ReadCosReply(reply.body);
    return answer.succeeded() || answer.alreadyStored();
  }
  // A 400 counts only when its body says -4018. Any other 400, or any other status, is a failure.
  return reply.status == 400 && parseReply(reply.body);
}

}  // namespace qcloud
