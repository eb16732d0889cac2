#pragma once
// What both HTTP clients share in making a request: the transfer request
// they start from, their header blocks split into lines, and header blocks
// and replies made fit for the log with every secret value replaced.
// Stateless.
#include <string>
#include <vector>

#include "src/Network/http/SplitUrl.h"
#include "foundation/StopFlag.h"
#include "platform/http/HttpTransport.h"

// verb to the host and port of parts (https verified against the configured
// CA file), with object as the request target ("/" put before an empty one
// or a bare query), the agent, the lines of headerBlock, and the body in
// writes of chunkSize; within the configured response limit, stopped by
// stop.
Brevak::Net::TransferRequest MakeTransferRequest(const UrlParts& parts, std::wstring object, const std::wstring& verb,
                                                 const std::wstring& agent, const std::string& headerBlock,
                                                 const char* body, int bodyLength, int chunkSize,
                                                 const StopFlag& stop);

// The lines of a header block split at CR LF (a bare LF also ends a line);
// empty lines dropped.
std::vector<std::string> SplitHeaderLines(const std::string& block);

// The url as it may be logged or stored: a user name and password before
// the host ("https://user:pass@host/") become "<redacted>". The clients
// never send them anyway.
std::wstring LoggableUrl(const std::wstring& url);

// A header block as it may be logged: CR removed, one line feed after each
// line, the values of Authorization, Cookie, Set-Cookie and security-token
// headers written as "<redacted>".
std::string LoggableHeaders(const std::string& block);

// A reply as it may be logged: in a JSON reply, the value of every member
// whose name holds "secret" (an upload's "token_secret", say) replaced; in
// an XML error, the content of every SignatureProvided element replaced.
std::string LoggableReply(const std::string& body);
