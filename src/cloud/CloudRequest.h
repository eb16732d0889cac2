#pragma once
// One request of a provider uploader, as the uploader describes it, and
// what came back. The uploader base sends it (Skyhaul::send), so the
// wiring that every request needs (stop flag, bytes-sent and error slots,
// abort, user agent, the body from memory or from a range of the local
// file) is written once.
#include <cstdint>
#include <map>
#include <string>

#include "foundation/HttpHeader.h"

namespace cloud {

struct CloudRequest {
  std::wstring verb = L"POST";
  // The request target, sent byte for byte (path and query, encoded).
  std::wstring path;
  // Scheme, host and port; empty means the record's url.
  std::wstring url;
  HttpHeader header;

  // The body: bytes the caller keeps alive until send() returns ...
  const char* body = nullptr;
  int bodyLength = 0;
  // ... or, when fileLength > 0, that many bytes of the local file from
  // fileOffset, read whole before anything is sent.
  int64_t fileOffset = 0;
  int fileLength = 0;

  // The bytes of the part this request carries, for the multipart
  // uploaders' progress (0 for initiate and complete requests).
  int partLen = 0;
};

struct CloudReply {
  int status = 0;
  std::string body;
  // Why the request was not carried out (empty when it was).
  std::string failure;
  // Response headers as received: names as sent, values with their
  // leading blank; the first of repeated names (in any letter case) wins.
  std::map<std::string, std::string> headers;

  // The value of a response header, its name in any letter case; "" when
  // absent.
  std::string header(const std::string& name) const;
  // The "ETag" header as the bare tag (blanks around it and quotes
  // removed); "" when it is absent, empty or blank: no evidence of a stored
  // object or part.
  std::string etag() const;
};

// An entity tag as stored and listed: blanks around it and every quote
// removed (" \"abc\"" gives "abc").
std::string BareTag(std::string etag);

}  // namespace cloud
