#pragma once
// Apartments: each thread that starts COM gets its own apartment, a queue
// of calls that other threads post to it. An object belongs to the
// apartment of the thread that made it; a call to it from another thread
// is posted to that queue and runs when the owner pumps it, while the
// caller waits and meanwhile runs what is posted to its own apartment, as
// COM's marshalling does. The owner pumps with PumpMessages (the message
// loop of a page's thread).
#include <chrono>
#include <functional>
#include <memory>

#include "platform/com/ComTypes.h"

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Starts COM on this thread: S_OK the first time, S_FALSE again (counted).
// Only apartment threading exists here; other modes give E_INVALIDARG.
HRESULT CoInitializeEx(void* reserved, DWORD mode);
// Ends one CoInitializeEx; the last one closes the apartment: calls still
// queued for it fail with RPC_E_DISCONNECTED, and work posted to it
// (PostToApartment) runs then, on this thread. A thread that ends without
// it closes its apartment the same way.
void CoUninitialize();

namespace com {

class Apartment;
using ApartmentRef = std::shared_ptr<Apartment>;

// This thread's apartment; empty before CoInitializeEx.
ApartmentRef CurrentApartment();
bool IsCurrent(const ApartmentRef& apartment);

// Runs, on this thread, the calls posted to its apartment before this call
// (not those posted meanwhile). Returns how many ran.
size_t PumpMessages();
// Pumps until done() holds or timeout passes; the last value of done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Runs call in owner's thread and returns its result; on the owner's
// thread it runs at once. Elsewhere the calling thread must have an
// apartment (else CO_E_NOTINITIALIZED); it waits, pumping its own, until
// the owner has run the call, or until the owner's apartment closes
// (RPC_E_DISCONNECTED).
HRESULT CallInApartment(const ApartmentRef& owner, std::function<HRESULT()> call);
// Queues work for owner's thread without waiting (a release of an object
// that lives there). It always runs: on owner's thread when it pumps, or
// when the apartment closes; at once, on the calling thread, when the
// apartment is already closed (or there is none).
void PostToApartment(const ApartmentRef& owner, std::function<void()> work);

}  // namespace com
