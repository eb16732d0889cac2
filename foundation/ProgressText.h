#pragma once
// The texts of the page's progress events ("percent", "time", "lenPost",
// "speed" and their folder forms): one set of rules for the uploaders'
// progress record and the posters. Pure functions; any thread.
#include <cstdint>
#include <string>

// done over total as a whole percent followed by "%". The value passes
// through single precision before it is truncated, so a value just below
// 100 reads "100%". "0%" when nothing is done or there is no total;
// "100%" when done reaches or passes the total.
std::string PercentText(int64_t done, int64_t total);
// "HH:MM:SS" of what is left of total after done, at speed bytes per
// second. "00:00:00" without a speed, without a total or with nothing
// left; never below one second while something is left (the rest is
// raised to the speed); held at the longest time the text can hold
// ("596523:14:07") instead of wrapping. A negative done counts as 0.
std::string TimeLeftText(int64_t total, int64_t done, int64_t speed);
// A byte count as a size text; "0bytes" for nothing.
std::string LenPostText(int64_t bytes);
// A speed as a size text followed by "/s"; a negative speed reads as 0.
std::string SpeedText(int64_t bytesPerSecond);
