#include "platform/http/HttpTransport.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

#include "platform/Clock.h"
#include "platform/http/IdlePool.h"

namespace Brevak {
namespace Net {

struct HttpTransport::Running {
  CURLM* multi = nullptr;
  std::atomic<bool> aborted{false};
};

namespace {

// Name resolutions and TLS sessions are shared by every transfer of the
// process, under one lock per kind of data. Connections are not: libcurl
// does not support sharing them between threads that run at once, so they
// stay in the engine (multi handle) that opened them, and engines are handed
// from one request to the next through the idle pool below.
struct Shared {
  CURLSH* handle = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Shared*>(user)->locks[data].lock();
}

void UnlockShared(CURL*, curl_lock_data data, void* user) {
  static_cast<Shared*>(user)->locks[data].unlock();
}

// Never destroyed: requests may run on other threads while the process ends.
Shared* g_shared = nullptr;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A stop during a name lookup leaves libcurl's resolver thread to end by
    // itself (CURLOPT_QUICK_EXIT below). libcurl stays loaded for the life
    // of the process, so that such a thread never outlives libcurl's code
    // when a browser unloads an in-process host.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&curl_version), &self) && self.dli_fname)
      dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    auto* shared = new Shared;
    shared->handle = curl_share_init();
    if (shared->handle &&
        (curl_share_setopt(shared->handle, CURLSHOPT_LOCKFUNC, &LockShared) != CURLSHE_OK ||
         curl_share_setopt(shared->handle, CURLSHOPT_UNLOCKFUNC, &UnlockShared) != CURLSHE_OK ||
         curl_share_setopt(shared->handle, CURLSHOPT_USERDATA, shared) != CURLSHE_OK ||
         curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
         curl_share_setopt(shared->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) !=
             CURLSHE_OK)) {
      curl_share_cleanup(shared->handle);
      shared->handle = nullptr;  // each transfer then resolves and handshakes on its own
    }
    g_shared = shared;
  });
}

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using Engine = std::unique_ptr<CURLM, MultiDeleter>;

// Idle engines, each holding at most one open connection, by scheme, host and
// port. A minute idle is well inside the keep-alive time of the storage
// services; the limits bound the sockets kept open.
platform::IdlePool<Engine>& IdleEngines() {
  static auto* pool = new platform::IdlePool<Engine>(8, 32, 60000);  // never destroyed, as above
  return *pool;
}

Engine MakeEngine() {
  Engine engine(curl_multi_init());
  // One connection kept per engine: a second one replaces the first.
  if (engine && curl_multi_setopt(engine.get(), CURLMOPT_MAXCONNECTS, 1L) != CURLM_OK)
    engine.reset();
  return engine;
}

// The header name of a "Name: value" line, as written.
std::string HeaderName(const std::string& line) {
  size_t colon = line.find(':');
  return colon == std::string::npos ? line : line.substr(0, colon);
}

bool NameIs(const std::string& line, const char* name) {
  std::string n = HeaderName(line);
  return strcasecmp(n.c_str(), name) == 0;
}

// A "Connection" line whose comma-separated options include "close".
bool AsksToClose(const std::string& line) {
  if (!NameIs(line, "Connection")) return false;
  const std::string options = line.substr(line.find(':') + 1);
  size_t start = 0;
  for (;;) {
    const size_t end = options.find(',', start);
    std::string option = options.substr(start, end == std::string::npos ? end : end - start);
    option.erase(0, option.find_first_not_of(" \t"));
    option.erase(option.find_last_not_of(" \t") + 1);
    if (strcasecmp(option.c_str(), "close") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Appends n bytes to text unless that passes limit. The capacity grows by
// doubling as usual, but never beyond limit, so a reply near the limit holds
// no more memory than the limit. (A string's own reserve() may still double
// past what it is asked for; a fresh string takes the capacity asked.)
bool AppendBounded(std::string& text, const char* data, size_t n, size_t limit) {
  if (n > limit || text.size() > limit - n) return false;
  if (text.capacity() < text.size() + n) {
    std::string grown;
    grown.reserve(std::min(limit, std::max(text.size() + n, 2 * text.capacity())));
    grown.append(text);
    text.swap(grown);
  }
  text.append(data, n);
  return true;
}

// A status line of a final (not 1xx) response: "HTTP/1.1 200 OK".
bool IsFinalStatusLine(const char* data, size_t n) {
  if (n < 5 || std::memcmp(data, "HTTP/", 5) != 0) return false;
  const char* space = static_cast<const char*>(std::memchr(data, ' ', n));
  return space && space + 1 < data + n && space[1] >= '2' && space[1] <= '9';
}

// The status of a response head's status line ("HTTP/1.1 200 OK"); 0 when
// the head has none.
int HeadStatus(const std::string& head) {
  if (head.compare(0, 5, "HTTP/") != 0) return 0;
  size_t at = head.find(' ');
  if (at == std::string::npos || head.size() < at + 4) return 0;
  int status = 0;
  for (size_t i = at + 1; i < at + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return 0;
    status = status * 10 + (head[i] - '0');
  }
  return status;
}

bool HasContentLength(const std::string& head) {
  size_t start = 0;
  while (start < head.size()) {
    size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    if (NameIs(head.substr(start, end - start), "Content-Length")) return true;
    start = end + 1;
  }
  return false;
}

// Bytes that may not appear on a request line or in a header line.
bool HasControl(const std::string& text, bool spaceAllowed) {
  for (unsigned char c : text) {
    if (c < 0x20 && !(spaceAllowed && c == '\t')) return true;
    if (c == 0x7f) return true;
    if (c == ' ' && !spaceAllowed) return true;
  }
  return false;
}

// State shared with the libcurl callbacks of one transfer.
struct Transfer {
  const TransferRequest* request = nullptr;
  HttpTransport::Running* running = nullptr;
  TransferResult* result = nullptr;
  size_t readOffset = 0;    // body bytes handed to libcurl
  size_t sentBytes = 0;     // body bytes written to the connection
  size_t reportedBytes = 0; // body bytes already reported as finished chunks
  size_t firstWrite = 0;    // body bytes libcurl writes at most at once
  bool headSent = false;
  bool headReported = false;
  bool rewindRefused = false;
  bool stopped = false;
  bool tooLarge = false;
  bool noLength = false;    // a final head without Content-Length ended the transfer
  bool headComplete = false;  // the head being collected has ended
  bool callbackFailed = false;
  std::string head;         // response head being collected
  // When the response phase began (see responseStarted); its clock is
  // the platform tick.
  bool responding = false;
  uint32_t respondingSince = 0;

  // The response phase begins when the request went out whole, or when a
  // final response began before that (a server answering early).
  void responseStarted() {
    if (responding) return;
    responding = true;
    respondingSince = platform::TickCount();
  }
  bool responseTooSlow() const {
    return responding && request->responseLimitMs > 0 &&
           platform::TickCount() - respondingSince >= static_cast<uint32_t>(request->responseLimitMs);
  }

  bool shouldStop() {
    if (stopped) return true;
    if (running->aborted.load()) {
      stopped = true;
    } else if (request->stopped) {
      try {
        stopped = request->stopped();
      } catch (...) {
        callbackFailed = true;
        return true;
      }
    }
    return stopped;
  }

  // Runs a caller's callback; a throwing one ends the transfer.
  template <class F>
  bool call(F&& f) {
    try {
      f();
      return true;
    } catch (...) {
      callbackFailed = true;
      return false;
    }
  }

  // Reports every body chunk that has gone out whole.
  bool reportChunks() {
    size_t chunk = request->chunkSize ? request->chunkSize : request->bodyLength;
    while (reportedBytes < request->bodyLength) {
      size_t n = std::min(chunk, request->bodyLength - reportedBytes);
      if (sentBytes < reportedBytes + n) break;
      reportedBytes += n;
      if (request->onChunkSent &&
          !call([&] { request->onChunkSent(static_cast<unsigned long>(n)); }))
        return false;
    }
    return true;
  }
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->shouldStop()) return CURL_READFUNC_ABORT;
  size_t room = size * count;
  size_t n = std::min(room, t->request->bodyLength - t->readOffset);
  if (n) std::memcpy(buffer, t->request->body + t->readOffset, n);
  t->readOffset += n;
  return n;
}

// libcurl sends the request again on a fresh connection when a reused one
// turns out to have been closed by the server before anything came back,
// and rewinds the body for it. That is allowed while no more than libcurl's
// first write of the body went out: a connection that the server had closed
// while idle fails at that write or the next. A request that got further was
// being read by a live server that then cut it; that failure is reported as
// it always was, not hidden by sending the body a second time. (An idle
// close that crosses a long write on a slow link ends the same way.)
int SeekBody(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > t->request->bodyLength)
    return CURL_SEEKFUNC_FAIL;
  if (t->sentBytes > t->firstWrite) {
    t->rewindRefused = true;
    return CURL_SEEKFUNC_FAIL;
  }
  // Chunks already reported are not reported again when they go out anew.
  t->readOffset = static_cast<size_t>(offset);
  t->sentBytes = static_cast<size_t>(offset);
  t->responding = false;
  return CURL_SEEKFUNC_OK;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!AppendBounded(t->result->body, data, n, t->request->maxResponseBytes)) {
    t->tooLarge = true;
    return 0;
  }
  return n;
}

size_t WriteHead(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // A new status line starts a new head: interim 1xx heads are dropped.
  if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    t->head.clear();
    t->headComplete = false;
  }
  if (IsFinalStatusLine(data, n)) t->responseStarted();
  if (!AppendBounded(t->head, data, n, t->request->maxResponseBytes)) {
    t->tooLarge = true;
    return 0;
  }
  const bool blankLine = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
  if (!blankLine) return n;
  t->headComplete = true;
  const int status = HeadStatus(t->head);
  // A challenge that libcurl answers with the credentials is not the final head.
  const bool challenge = (status == 401 || status == 407) && t->request->auth != TransferRequest::Auth::None;
  if (t->request->requireContentLength && status >= 200 && !challenge && !HasContentLength(t->head)) {
    t->noLength = true;
    return 0;
  }
  return n;
}

int Trace(CURL*, curl_infotype type, char*, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (type == CURLINFO_HEADER_OUT) {
    t->headSent = true;
    // A head sent again on a fresh connection is reported once.
    if (t->request->onHeadSent && !t->headReported)
      t->call([&] { t->request->onHeadSent(static_cast<unsigned long>(size)); });
    t->headReported = true;
    if (t->request->bodyLength == 0) t->responseStarted();
  } else if (type == CURLINFO_DATA_OUT) {
    t->sentBytes += size;
    t->reportChunks();
    if (t->sentBytes >= t->request->bodyLength) t->responseStarted();
  }
  return 0;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->shouldStop() || t->callbackFailed) ? 1 : 0;
}

int Connected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->result->connected = true;
  if (t->request->onConnected && !t->call([&] { t->request->onConnected(); }))
    return CURL_PREREQFUNC_ABORT;
  return CURL_PREREQFUNC_OK;
}

TransferCode MapCurlCode(CURLcode code, const Transfer& t) {
  switch (code) {
    case CURLE_OK:
      return TransferCode::Ok;
    case CURLE_UNSUPPORTED_PROTOCOL:  // also an answer that is not HTTP/1.x
    case CURLE_URL_MALFORMAT:
      return t.headSent ? TransferCode::Receive : TransferCode::BadRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferCode::Resolve;
    case CURLE_COULDNT_CONNECT:
      return TransferCode::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferCode::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return TransferCode::Tls;
    case CURLE_SEND_ERROR:
    case CURLE_SEND_FAIL_REWIND:  // the connection broke and the body could not go again
      return TransferCode::Send;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return TransferCode::Receive;
    case CURLE_PARTIAL_FILE:
      return TransferCode::Truncated;
    case CURLE_WRITE_ERROR:
      if (t.noLength) return TransferCode::Receive;
      return t.tooLarge ? TransferCode::TooLarge : TransferCode::Internal;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return TransferCode::Internal;
    default:
      return t.headSent ? TransferCode::Receive : TransferCode::Send;
  }
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void CloseIdleConnections() { IdleEngines().clear(); }

long ConfiguredResponseLimitMs() {
  const char* text = std::getenv("SKYHAUL_RESPONSE_LIMIT_MS");
  if (!text || !*text) return kResponseLimitMs;
  char* end = nullptr;
  errno = 0;
  const long ms = std::strtol(text, &end, 10);
  // Only ever lowered: the environment cannot lift the limit.
  if (errno || *end || ms <= 0 || ms > kResponseLimitMs) return kResponseLimitMs;
  return ms;
}

std::string ConfiguredCaFile() {
  const char* file = std::getenv("SKYHAUL_CA_FILE");
  return file ? std::string(file) : std::string();
}

HttpTransport::HttpTransport() { GlobalInit(); }

HttpTransport::~HttpTransport() = default;

void HttpTransport::abort() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_running) return;
  m_running->aborted = true;
  curl_multi_wakeup(m_running->multi);
}

TransferResult HttpTransport::perform(const TransferRequest& request) {
  TransferResult result;
  auto fail = [&](TransferCode code, std::string message) {
    result.code = code;
    result.message = std::move(message);
    return result;
  };

  // What libcurl would send differently from what the caller built is
  // refused here rather than altered.
  if (request.host.empty() ||
      request.host.find_first_of("/?#@[] \t\r\n") != std::string::npos ||
      request.port <= 0 || request.port > 65535)
    return fail(TransferCode::BadRequest, "unusable host or port");
  if (request.target.empty() || HasControl(request.target, false))
    return fail(TransferCode::BadRequest, "request target holds blanks or control characters");
  if (request.method.empty() || HasControl(request.method, false))
    return fail(TransferCode::BadRequest, "unusable method");
  if (HasControl(request.agent, true))
    return fail(TransferCode::BadRequest, "user agent holds control characters");
  if (request.bodyLength && !request.body)
    return fail(TransferCode::BadRequest, "body length without body");

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto addHeader = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    headers.release();
    headers.reset(next);
    return true;
  };
  bool hasAccept = false;
  bool closeAfter = false;
  for (const std::string& line : request.headers) {
    if (line.empty()) continue;
    if (HasControl(line, true) || line.find(':') == std::string::npos ||
        line.find(':') == 0)
      return fail(TransferCode::BadRequest, "malformed header line");
    // The real body length goes out once, whatever the caller wrote; an Expect
    // would hold the body back for an interim answer.
    if (NameIs(line, "Content-Length") || NameIs(line, "Expect") ||
        NameIs(line, "Transfer-Encoding"))
      continue;
    if (NameIs(line, "Accept")) hasAccept = true;
    if (AsksToClose(line)) closeAfter = true;
    std::string value = line.substr(line.find(':') + 1);
    bool blank = value.find_first_not_of(" \t") == std::string::npos;
    // libcurl drops "Name:" lines; "Name;" sends the header with no value.
    std::string sent = blank ? HeaderName(line) + ";" : line;
    if (!addHeader(sent)) return fail(TransferCode::Internal, "out of memory");
  }
  if (!addHeader("Expect:") || (!hasAccept && !addHeader("Accept:")))
    return fail(TransferCode::Internal, "out of memory");

  // Everything the callbacks touch outlives the handles, which libcurl may
  // still call back while it cleans them up.
  Running running;
  Transfer t;
  t.request = &request;
  t.running = &running;
  t.result = &result;
  char errorText[CURL_ERROR_SIZE] = {0};
  std::string host = request.host.find(':') != std::string::npos ? "[" + request.host + "]"
                                                                 : request.host;
  const std::string origin = std::string(request.https ? "https://" : "http://") + host + ":" +
                             std::to_string(request.port);
  std::string url = origin + "/";
  // An engine that served this origin before holds its connection open, if
  // the server kept it; libcurl reuses it only when the connection's TLS
  // settings and proxy match this request's, and opens a new one otherwise.
  std::optional<Engine> idle = IdleEngines().take(origin);
  Engine multi = idle ? std::move(*idle) : MakeEngine();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy || !multi) return fail(TransferCode::Internal, "libcurl could not be set up");
  running.multi = multi.get();
  bool upload = !(request.bodyLength == 0 &&
                  (request.method == "GET" || request.method == "HEAD"));
  long stallSeconds = std::max(1L, (request.stallLimitMs + 999) / 1000);

  CURL* e = easy.get();
  CURLcode set = CURLE_OK;
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(e, option, value);
  };
  opt(CURLOPT_URL, url.c_str());
  opt(CURLOPT_REQUEST_TARGET, request.target.c_str());
  opt(CURLOPT_PATH_AS_IS, 1L);
  opt(CURLOPT_PROTOCOLS_STR, request.https ? "https" : "http");
  opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  opt(CURLOPT_NOSIGNAL, 1L);
  // A stop while the host name is being resolved leaves the resolver's
  // thread to end by itself instead of waiting for it (seconds, with a
  // slow name server): the request ends within the usual 100 ms.
  opt(CURLOPT_QUICK_EXIT, 1L);
  if (g_shared->handle) opt(CURLOPT_SHARE, g_shared->handle);
  // The request tells the server to close; the connection is not kept.
  if (closeAfter) opt(CURLOPT_FORBID_REUSE, 1L);
  // Proxies come from the environment (http_proxy, https_proxy, no_proxy).
  // Plain HTTP goes through them in a tunnel as well: a forwarding proxy
  // would rewrite the request target that the signature covers.
  opt(CURLOPT_HTTPPROXYTUNNEL, 1L);
  // The proxy's answer to the tunnel request is not the server's response.
  opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  opt(CURLOPT_HTTPHEADER, headers.get());
  if (!request.agent.empty()) opt(CURLOPT_USERAGENT, request.agent.c_str());
  if (upload) {
    opt(CURLOPT_UPLOAD, 1L);
    opt(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    opt(CURLOPT_READFUNCTION, &ReadBody);
    opt(CURLOPT_READDATA, &t);
    opt(CURLOPT_SEEKFUNCTION, &SeekBody);
    opt(CURLOPT_SEEKDATA, &t);
    t.firstWrite = std::clamp<size_t>(request.chunkSize, 16384, 2 << 20);
    opt(CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(t.firstWrite));
    if (request.method != "PUT") opt(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    opt(CURLOPT_NOBODY, 1L);
  } else {
    opt(CURLOPT_HTTPGET, 1L);
  }
  opt(CURLOPT_WRITEFUNCTION, &WriteBody);
  opt(CURLOPT_WRITEDATA, &t);
  opt(CURLOPT_HEADERFUNCTION, &WriteHead);
  opt(CURLOPT_HEADERDATA, &t);
  // The trace hook tells when the head and each piece of body left.
  opt(CURLOPT_VERBOSE, 1L);
  opt(CURLOPT_DEBUGFUNCTION, &Trace);
  opt(CURLOPT_DEBUGDATA, &t);
  opt(CURLOPT_NOPROGRESS, 0L);
  opt(CURLOPT_XFERINFOFUNCTION, &Progress);
  opt(CURLOPT_XFERINFODATA, &t);
  opt(CURLOPT_PREREQFUNCTION, &Connected);
  opt(CURLOPT_PREREQDATA, &t);
  opt(CURLOPT_ERRORBUFFER, errorText);
  opt(CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  opt(CURLOPT_LOW_SPEED_LIMIT, 1L);
  opt(CURLOPT_LOW_SPEED_TIME, stallSeconds);
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) opt(CURLOPT_CAINFO, request.caFile.c_str());
  if (request.auth != TransferRequest::Auth::None && !request.user.empty() && !request.password.empty()) {
    const bool ntlm = request.auth == TransferRequest::Auth::Ntlm;
    opt(CURLOPT_HTTPAUTH, ntlm ? CURLAUTH_NTLM : CURLAUTH_BASIC);
    opt(CURLOPT_USERNAME, request.user.c_str());
    opt(CURLOPT_PASSWORD, request.password.c_str());
    // An NTLM connection stays signed in: it is not handed to a later request.
    if (ntlm) opt(CURLOPT_FORBID_REUSE, 1L);
  }
  if (set != CURLE_OK)
    return fail(TransferCode::Internal, std::string("libcurl refused an option: ") +
                                            curl_easy_strerror(set));
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
    return fail(TransferCode::Internal, "libcurl could not start the transfer");

  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = &running;
  }

  CURLcode done = CURLE_OK;
  bool finished = false;
  bool multiFailed = false;
  bool tooSlow = false;
  while (!finished) {
    int active = 0;
    if (curl_multi_perform(multi.get(), &active) != CURLM_OK) {
      multiFailed = true;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        done = msg->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (t.shouldStop() || t.callbackFailed) break;
    if (t.responseTooSlow()) {
      tooSlow = true;
      break;
    }
    // Wakes at least every 100 ms to test the stop flag; abort() wakes it at once.
    if (curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) {
      multiFailed = true;
      break;
    }
  }

  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = nullptr;
  }
  curl_multi_remove_handle(multi.get(), e);

  if (finished && done == CURLE_OK) t.reportChunks();
  result.phase = !t.headSent ? TransferPhase::BeforeHead
                 : t.sentBytes < request.bodyLength ? TransferPhase::Body
                                                    : TransferPhase::Response;
  if (t.stopped || running.aborted) return fail(TransferCode::Stopped, "stopped");
  if (t.callbackFailed) return fail(TransferCode::Internal, "a transfer callback failed");
  if (multiFailed) return fail(TransferCode::Internal, "libcurl's transfer loop failed");
  // What came of a response that then failed: its head, when whole.
  if (!(finished && done == CURLE_OK) && t.headComplete && HeadStatus(t.head) >= 200) {
    result.status = HeadStatus(t.head);
    result.rawHead = std::move(t.head);
  }
  if (tooSlow) {
    result.phase = TransferPhase::Response;
    return fail(TransferCode::Timeout, "no whole response within the response limit");
  }

  if (done == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) return fail(TransferCode::Receive, "no status in the response");
    result.status = static_cast<int>(status);
    result.rawHead = std::move(t.head);
    // Only an engine whose request ended whole goes back for the next one;
    // any other (stopped, failed, cut) is closed with its connection, so
    // no half-used connection is ever handed on.
    easy.reset();
    IdleEngines().put(origin, std::move(multi));
    return result;
  }
  result.code = MapCurlCode(done, t);
  result.message = errorText[0] ? errorText : curl_easy_strerror(done);
  if (result.code == TransferCode::TooLarge) result.message = "response above the size limit";
  if (t.noLength) result.message = "response without Content-Length";
  if (t.rewindRefused) result.message = "the connection broke while the body went out";
  return result;
}

}  // namespace Net
}  // namespace Brevak
