/*
 * The constructor spins on an interlocked compare-exchange of 0 to 1, and the destructor stores 0
 * to free the word.
 */
#include "spin_guard.h"

SpinGuard::SpinGuard(volatile LONG* word) : m_word(word) {
    int failures = 0;
    while (::InterlockedCompareExchange(m_word, 1, 0) != 0) {
        if (failures < kImmediateRetries) {
            ++failures;
        } else {
            ::Sleep(1);
        }
    }
}

SpinGuard::~SpinGuard() { ::InterlockedExchange(m_word, 0); }
