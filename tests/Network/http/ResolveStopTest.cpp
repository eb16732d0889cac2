// A stop while a host name is being resolved ends the request at once,
// without waiting for the resolver. The name server is played by this
// program's own getaddrinfo, which libcurl's resolver thread calls instead of
// the C library's: names under ".slow-lookup.test" are held until the test
// lets them go (or five seconds pass), then resolve to 127.0.0.1; every
// other name goes to the C library.
#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "platform/http/HttpTransport.h"
#include "src/Network/http/HttpClient.h"

namespace {

constexpr const char* kSlowSuffix = ".slow-lookup.test";

struct Resolver {
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool released = false;
};

Resolver& SlowResolver() {
  static auto* resolver = new Resolver;  // outlives the resolver threads left behind
  return *resolver;
}

bool IsSlowName(const char* name) {
  const size_t n = name ? std::strlen(name) : 0;
  const size_t s = std::strlen(kSlowSuffix);
  return n > s && std::strcmp(name + n - s, kSlowSuffix) == 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* name, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (IsSlowName(name)) {
    Resolver& r = SlowResolver();
    std::unique_lock<std::mutex> lock(r.mutex);
    ++r.entered;
    r.changed.notify_all();
    r.changed.wait_for(lock, std::chrono::seconds(5), [&] { return r.released; });
    name = "127.0.0.1";
  }
  return real(name, service, hints, result);
}

namespace {

using Clock = std::chrono::steady_clock;

// Runs request on a thread, waits until its lookup is held, stops it and
// returns how long the request took to end after the stop.
Clock::duration StopDuringLookup(std::function<void()> request, std::function<void()> stop) {
  Resolver& r = SlowResolver();
  int before;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    before = r.entered;
    r.released = false;
  }
  auto done = std::async(std::launch::async, std::move(request));
  {
    std::unique_lock<std::mutex> lock(r.mutex);
    EXPECT_TRUE(r.changed.wait_for(lock, std::chrono::seconds(5), [&] { return r.entered > before; }));
  }
  const auto stopped = Clock::now();
  stop();
  done.wait();
  const auto took = Clock::now() - stopped;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.released = true;
  }
  r.changed.notify_all();
  return took;
}

TEST(ResolveStopTest, AStopDuringTheLookupEndsTheRequestWithoutWaitingForTheResolver) {
  // Generous against a loaded machine; the held lookup lasts five seconds.
  const auto prompt = std::chrono::milliseconds(1500);

  {
    SCOPED_TRACE("transport abort");
    Brevak::Net::HttpTransport transport;
    Brevak::Net::TransferResult result;
    Brevak::Net::TransferRequest request;
    request.host = "one.slow-lookup.test";
    request.port = 9;
    const auto took = StopDuringLookup([&] { result = transport.perform(request); }, [&] { transport.abort(); });
    EXPECT_EQ(result.code, Brevak::Net::TransferCode::Stopped) << result.message;
    EXPECT_LT(took, prompt);
  }
  {
    SCOPED_TRACE("the client's stop flag");
    HttpClient client;
    StopFlag stop = MakeStopFlag();
    client.setStopFlag(stop);
    bool ok = true;
    const auto took = StopDuringLookup(
        [&] { ok = client.request(L"http://bk.two.slow-lookup.test:9/", L"/key", L"Tavrimo7"); },
        [&] { stop->store(true); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(client.getFailure(), HttpFailure::Stopped);
    EXPECT_LT(took, prompt);
  }
}

}  // namespace
