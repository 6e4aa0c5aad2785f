#pragma once

// Stand-ins for the suite's random source (common/AesLib.h), so that salts, verifiers and
// padding come out predictable and a test can rebuild a stream byte by byte.

#include "common/AesLib.h"

namespace sorvane::test {

// The bytes First, First + 1, ... (wrapping at 256), counting on across calls.
class CountingRandom final : public TRandomGenerator {
public:
    explicit CountingRandom(unsigned char First) : m_next(First) { }
    bool Fill(unsigned char* Buffer, std::size_t Count) override
    {
        for (std::size_t i = 0; i < Count; ++i)
            Buffer[i] = m_next++;
        return true;
    }

private:
    unsigned char m_next;
};

// A source that always fails, as one without entropy would.
class FailingRandom final : public TRandomGenerator {
public:
    bool Fill(unsigned char*, std::size_t) override { return false; }
};

// Makes Generator the suite's random source for its lifetime, then puts the previous one back.
class ScopedRandom {
public:
    explicit ScopedRandom(TRandomGenerator* Generator) : m_previous(SetRandomGenerator(Generator))
    {
    }
    ~ScopedRandom() { SetRandomGenerator(m_previous); }
    ScopedRandom(const ScopedRandom&) = delete;
    ScopedRandom& operator=(const ScopedRandom&) = delete;

private:
    TRandomGenerator* m_previous;
};

}  // namespace sorvane::test
