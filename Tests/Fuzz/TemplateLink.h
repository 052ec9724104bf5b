#pragma once  // Tests/Fuzz/TemplateLink.h
// A cooked asset read as the renderer's prototypes read one: into a Link kept out of placement, in a bucket without
// render thread, its buffers posted to a store in memory. Its draw entries go with it.
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/Bucket.h"

#include <cstdint>
#include <span>

namespace FuzzSupport
{
struct TemplateLink
{
    explicit TemplateLink(const char* bucketName) : bucket(nullptr, bucketName, 0)
    {
        link.Init(nullptr);
        link.SetFlags(QelRenderer::Link::FLAG_NO_PLACEMENT | QelRenderer::Link::FLAG_NOT_LOADED);
    }
    ~TemplateLink() { link.ClearDrawEntries(); }
    TemplateLink(const TemplateLink&) = delete;
    TemplateLink& operator=(const TemplateLink&) = delete;

    bool Load(const std::uint8_t* data, std::size_t size)
    {
        return QelRenderer::LoadLinkAsset(bucket, link, std::span<const std::uint8_t>(data, size), &device);
    }

    QelRenderer::Bucket bucket;
    QelRenderer::BufferDataStore device;
    QelRenderer::Link link;
};
}
