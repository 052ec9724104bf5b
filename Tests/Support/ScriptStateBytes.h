#pragma once  // Tests/Support/ScriptStateBytes.h
#include "Support/RecordBytes.h"

#include <cstdint>
#include <string>

// Records of the saved script state, spelled out word by word for hand-made streams.
namespace ScriptStateBytes
{
using RecordBytes::Bytes;
using RecordBytes::Cat;
using RecordBytes::F64;
using RecordBytes::I32;
using RecordBytes::Str;

// A first-time record's head: flag 1, the object's number, the tag.
inline Bytes First(std::int32_t number, std::int32_t tag)
{
    return Cat({I32(1), I32(number), I32(tag)});
}
// A record naming an object written before (0 nil, -1 NaN).
inline Bytes Ref(std::int32_t reference)
{
    return Cat({I32(0), I32(reference)});
}
inline Bytes Nil()
{
    return Ref(0);
}
inline Bytes Real(std::int32_t number, double value)
{
    return Cat({First(number, 3), F64(value)});
}
inline Bytes Text(std::int32_t number, const std::string& text)
{
    return Cat({First(number, 4), Str(text)});
}
inline Bytes Boolean(std::int32_t number, bool value)
{
    return Cat({First(number, 1), I32(value ? 1 : 0)});
}
// A literal table without metatable around its pairs (the end marker added).
inline Bytes Table(std::int32_t number, const Bytes& pairs)
{
    return Cat({First(number, 5), I32(0), Nil(), pairs, Nil()});
}
// The root is object 1.
inline Bytes Root(const Bytes& pairs)
{
    return Table(1, pairs);
}
}
