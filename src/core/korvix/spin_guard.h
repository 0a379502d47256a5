// A scoped spin lock over a caller-owned 32-bit word (0 free, 1 held).
#pragma once

#include <windows.h>

// Takes the word for its scope. Costs one interlocked operation when the
// word is free; after kImmediateRetries failed tries each further try first
// sleeps 1 ms. Not recursive: a thread must not take a word it already
// holds. For short sections only; the holder must not block.
class SpinGuard {
public:
    static constexpr int kImmediateRetries = 100;

    explicit SpinGuard(volatile LONG* word);
    ~SpinGuard();

    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    volatile LONG* m_word;
};
