#include "platform/com/Apartment.h"

#include <condition_variable>
#include <deque>
#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace com {

class Apartment {
 public:
  struct Item {
    uint64_t seq;
    std::function<void()> run;
    std::function<void()> cancel;  // when the apartment closes first
  };

  // False when the apartment is closed; run and cancel are then left to
  // the caller.
  bool post(std::function<void()>&& run, std::function<void()>&& cancel) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_closed) return false;
      m_queue.push_back({m_nextSeq++, std::move(run), std::move(cancel)});
    }
    m_cond.notify_all();
    return true;
  }

  // Runs the items posted before the call, one at a time, outside the lock.
  size_t pump() {
    uint64_t last;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      last = m_nextSeq;
    }
    size_t ran = 0;
    for (;;) {
      Item item;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty() || m_queue.front().seq >= last) break;
        item = std::move(m_queue.front());
        m_queue.pop_front();
      }
      item.run();
      ++ran;
    }
    return ran;
  }

  // Waits until something is posted, wake() runs, or the time is up.
  void wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_queue.empty() || m_woken) {
      m_woken = false;
      return;
    }
    m_cond.wait_for(lock, timeout, [this] { return !m_queue.empty() || m_woken; });
    m_woken = false;
  }

  void wake() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_woken = true;
    }
    m_cond.notify_all();
  }

  void close() {
    std::deque<Item> left;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closed = true;
      left.swap(m_queue);
    }
    for (Item& item : left)
      if (item.cancel) item.cancel();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::deque<Item> m_queue;
  uint64_t m_nextSeq = 1;
  bool m_closed = false;
  bool m_woken = false;
};

namespace {

struct ThreadState {
  ApartmentRef apartment;
  int initCount = 0;
  // A thread that ends without its last CoUninitialize still closes its
  // apartment, so nobody waits for it for ever.
  ~ThreadState() {
    if (apartment) apartment->close();
  }
};

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

// One cross-apartment call: the owner fills it, the caller waits for it.
struct PendingCall {
  std::mutex mutex;
  bool done = false;
  HRESULT result = S_OK;
  void finish(HRESULT hr, const ApartmentRef& caller) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      result = hr;
      done = true;
    }
    caller->wake();
  }
  bool finished(HRESULT& hr) {
    std::lock_guard<std::mutex> lock(mutex);
    hr = result;
    return done;
  }
};

}  // namespace

ApartmentRef CurrentApartment() { return State().apartment; }

bool IsCurrent(const ApartmentRef& apartment) { return apartment && apartment == State().apartment; }

size_t PumpMessages() {
  const ApartmentRef& apartment = State().apartment;
  return apartment ? apartment->pump() : 0;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const ApartmentRef apartment = State().apartment;
  for (;;) {
    if (apartment) apartment->pump();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    const auto slice = std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(10));
    if (apartment)
      apartment->wait(std::chrono::duration_cast<std::chrono::milliseconds>(slice) + std::chrono::milliseconds(1));
    else
      std::this_thread::sleep_for(slice);
  }
}

HRESULT CallInApartment(const ApartmentRef& owner, std::function<HRESULT()> call) {
  if (!owner) return RPC_E_DISCONNECTED;
  ApartmentRef caller = State().apartment;
  if (caller == owner) return call();
  if (!caller) return CO_E_NOTINITIALIZED;
  auto pending = std::make_shared<PendingCall>();
  const bool posted = owner->post(
      [pending, caller, call = std::move(call)] {
        HRESULT hr;
        try {
          hr = call();
        } catch (...) {
          hr = E_UNEXPECTED;  // nothing crosses an apartment as an exception
        }
        pending->finish(hr, caller);
      },
      [pending, caller] { pending->finish(RPC_E_DISCONNECTED, caller); });
  if (!posted) return RPC_E_DISCONNECTED;
  HRESULT hr;
  while (!pending->finished(hr)) {
    caller->pump();
    if (pending->finished(hr)) break;
    caller->wait(std::chrono::milliseconds(100));
  }
  return hr;
}

void PostToApartment(const ApartmentRef& owner, std::function<void()> work) {
  // What is posted here must happen (a release that never runs keeps its
  // object, and the library that made it, for good): work left in the
  // queue runs when the apartment closes, on its thread; work posted to an
  // apartment that is already closed runs here.
  std::function<void()> run = work;
  if (!owner || !owner->post(std::move(run), std::move(work))) run();  // post kept both
}

}  // namespace com

HRESULT CoInitializeEx(void*, DWORD mode) {
  if (mode != COINIT_APARTMENTTHREADED) return E_INVALIDARG;
  com::ThreadState& state = com::State();
  if (state.initCount++ > 0) return S_FALSE;
  state.apartment = std::make_shared<com::Apartment>();
  return S_OK;
}

void CoUninitialize() {
  com::ThreadState& state = com::State();
  if (state.initCount == 0) return;
  if (--state.initCount > 0) return;
  const com::ApartmentRef apartment = std::move(state.apartment);
  state.apartment.reset();
  apartment->close();
}
