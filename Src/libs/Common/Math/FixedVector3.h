#pragma once
#include <cstdint>

namespace Math
{
struct LocalVector3;

// A simulation position: three signed 64-bit integers in millionths of a world unit. Peers compare these, so the
// float conversions below give the same bits on every machine. Plain value; any thread.
struct FixedVector3
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;

    // Each coordinate c becomes trunc(c * 1,000,000 + 0.5) computed in double: 2.5 gives 2,500,000 but -2.5 gives
    // -2,499,999, and -1.0 gives -999,999 (the half moves every negative value up towards zero).
    // Out of range: NaN gives 0; infinities and values beyond the int64 range give INT64_MIN or INT64_MAX. The
    // first such value in the process is logged once; later ones are clamped silently.
    static FixedVector3 FromLocal(const LocalVector3& local);

    // Adds the offset converted by FromLocal's rule to each coordinate. A sum beyond the int64 range is clamped to
    // INT64_MIN or INT64_MAX (logged once per process).
    void AddLocal(const LocalVector3& offset);

    // Each coordinate converted to double, divided by 1,000,000 and rounded to float. Converting back with
    // FromLocal may differ by a millionth below 16 units and by more beyond, where float's spacing passes a
    // millionth.
    LocalVector3 ToLocal() const;

    bool operator==(const FixedVector3& other) const = default;
};
}
