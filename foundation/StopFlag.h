#pragma once
// The stop flag that a worker shares with everything that does work for it:
// the checksum calculator, the poster, the provider uploader and each HTTP
// client. true means stop.
#include <atomic>
#include <memory>

using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline StopFlag MakeStopFlag() { return std::make_shared<std::atomic<bool>>(false); }

// An empty flag never stops.
inline bool IsStopped(const StopFlag& flag) { return flag && flag->load(); }
