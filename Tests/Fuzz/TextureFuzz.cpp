// A texture file (".dds") as the renderer's loader reads it into a texture's buffer, every level posted to a
// device that keeps the records, and its header as the device's own reader takes it.
#include "FuzzSupport.h"

#include "libs/QelRenderer/Io/ByteStream.h"
#include "libs/QelRenderer/Io/RecordingPoster.h"

#include "Platform/D3D9/DdsHeader.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    D3D9::DdsHeader header;
    D3D9::ReadDdsHeader(std::span<const std::uint8_t>(data, size), &header);

    QelRendererTest::ByteStream stream(std::vector<std::uint8_t>(data, data + size));
    QelRendererTest::RecordingPoster poster;
    QelRenderer::Texture texture;
    texture.m_buffer = QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_TEXTURE, nullptr, 0);
    texture.m_desc.SetName("DIFFUSE");
    QelRenderer::LoadTextureFile(poster, nullptr, &texture, stream, 0, 0, nullptr, nullptr, true, false, nullptr,
                                 nullptr);
    QelRenderer::FreeBufferReference(texture.m_buffer);
    return 0;
}
