/*
 * Builds a version-4 GUID text from two 64-bit draws of a per-thread Mersenne Twister seeded from
 * random_device.
 */
#include "RandomName.h"

#include <cstdint>
#include <random>

std::string NewGuidText()
{
    // One generator per thread, seeded from the system: parallel runs and threads draw independently.
    thread_local std::mt19937_64 generator{[]
                                           {
                                               std::random_device device;
                                               // Each random_device draw is an unsigned int, so
                                               // shifting one draw up by 32 fills the upper half of
                                               // the seed.
                                               return (std::uint64_t{device()} << 32) ^ device();
                                           }()};
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    // Bits 12 to 15 of high become the first digit of the third group, which is then always 4. The
    // top two bits of low become binary 10, so the fourth group starts with 8, 9, A or B.
    high = (high & ~0xF000ULL) | 0x4000ULL;                      // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL; // variant 1
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    auto put = [&](std::uint64_t value, int nibbles)
    {
        for (int shift = (nibbles - 1) * 4; shift >= 0; shift -= 4)
            text += kHex[(value >> shift) & 0xF];
    };
    // Takes 8, 4 and 4 digits from bits 63-32, 31-16 and 15-0 of high, then 4 and 12 digits from
    // bits 63-48 and 47-0 of low; put masks out any higher bits.
    put(high >> 32, 8);
    text += '-';
    put(high >> 16, 4);
    text += '-';
    put(high, 4);
    text += '-';
    put(low >> 48, 4);
    text += '-';
    put(low, 12);
    return text + "}";
}
