#pragma once  // Tests/libs/QelRenderer/Io/ModifierImage.h
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QelRenderer/Io/Serializer.h"
#include "libs/QelRenderer/Io/ByteStream.h"

namespace QelRendererTest
{
// The bytes a modifier's Serialize writes (expected to succeed), byte-swapped when asked.
template <typename TModifier>
std::vector<std::uint8_t> WriteModifierImage(TModifier& modifier, std::int32_t byteSwap)
{
    ByteStream stream(ByteStream::Mode::Write);
    QelRenderer::SerializerContext context(&stream, nullptr, byteSwap);
    {
        QelRenderer::Serializer handle(context);
        EXPECT_TRUE(modifier.Serialize(handle));
    }
    EXPECT_FALSE(context.HasFailed());
    return stream.Bytes();
}

// Reads the modifier from image; true when its Serialize and the whole context succeeded. consumed: the bytes read.
template <typename TModifier>
bool ReadModifierImage(TModifier& modifier, const std::vector<std::uint8_t>& image, QelRenderer::Bucket* bucket,
                       std::int32_t byteSwap, std::uint64_t* consumed = nullptr)
{
    ByteStream stream(image);
    QelRenderer::SerializerContext context(&stream, bucket, byteSwap);
    bool result = false;
    {
        QelRenderer::Serializer handle(context);
        result = modifier.Serialize(handle);
    }
    if (consumed != nullptr)
        *consumed = stream.GetPosition();
    return result && !context.HasFailed();
}
}
