#pragma once
// Contents of test files: fixed pseudo-random bytes, the same for the same
// size and seed on every run, so a failure can be replayed.
#include <cstddef>
#include <cstdint>
#include <string>

// n bytes: one 64 KiB random block, repeated with each copy's index written
// into its first bytes, so no two blocks of a file are equal and large
// files cost little to make.
std::string TestBytes(size_t n, uint32_t seed = 12345);
