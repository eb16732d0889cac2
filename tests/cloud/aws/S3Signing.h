#pragma once
// One S3 request signed at a pinned time, as the uploaders sign it: the
// signer tests give the request record, which of the four signers, and its
// arguments. Restores the real clock before returning.
#include <ctime>
#include <memory>
#include <string>

namespace cloud {
class ResRequest;
}

enum class S3Signer { Object, Initiate, Part, Complete };

struct S3Signature {
  std::string authorization;
  std::string amzDate;  // the x-amz-date text that goes with it
};

// partNumber and uploadId are used by Part and Complete, payloadHash by all
// but Initiate (which signs the empty body's hash by itself).
S3Signature SignAt(std::time_t when, S3Signer signer, const std::shared_ptr<cloud::ResRequest>& request,
                   int partNumber, const std::string& uploadId, const std::string& payloadHash);
