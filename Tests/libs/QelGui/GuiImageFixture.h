#pragma once  // Tests/libs/QelGui/GuiImageFixture.h
#include "libs/QelGui/GuiFixture.h"

#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Draw/TextBatch.h"

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

namespace TestSupport
{
// A renderer texture of that size that reports ready, owned by the test (no render thread needed).
class ReadyTexture
{
public:
    ReadyTexture(std::uint32_t width, std::uint32_t height)
    {
        m_texture.m_buffer = QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_TEXTURE, nullptr, 0);
        m_texture.m_buffer->m_width = width;
        m_texture.m_buffer->m_height = height;
        m_texture.m_buffer->MarkReady();
    }
    ~ReadyTexture() { QelRenderer::FreeBufferReference(m_texture.m_buffer); }
    ReadyTexture(const ReadyTexture&) = delete;
    ReadyTexture& operator=(const ReadyTexture&) = delete;

    QelRenderer::Texture* Get() { return &m_texture; }

private:
    QelRenderer::Texture m_texture;
};

// The headless GUI with imagesets over ready textures the test owns.
class GuiImageFixture : public GuiFixture
{
protected:
    void TearDown() override
    {
        GuiFixture::TearDown();
        m_textures.clear();
    }
    // An imageset "name" over a ready width x height texture record "name_tex".
    QelGui::Imageset* ReadyImageset(const char* name, std::uint32_t width, std::uint32_t height)
    {
        m_textures.emplace_back(width, height);
        const std::string textureName = std::string(name) + "_tex";
        QelGui::GuiTexture* record = m_gui->AcquireTexture(textureName.c_str());
        record->SetTexture(m_textures.back().Get());
        QelGui::Imageset* imageset = m_gui->CreateImageset(textureName.c_str(), name, nullptr);
        m_gui->GiveBackTexture(record);
        return imageset;
    }
    // The vertices of every entry of the batch, in entry order.
    static std::vector<QelGui::GlyphVertex> Vertices(const QelGui::TextBatch& batch)
    {
        std::vector<QelGui::GlyphVertex> all;
        for (std::uint32_t i = 0; i < batch.GetEntryCount(); ++i)
        {
            const auto& vertices = batch.GetEntry(i).vertices;
            all.insert(all.end(), vertices.begin(), vertices.end());
        }
        return all;
    }

    std::deque<ReadyTexture> m_textures;  // outlive the GUI system, which drops its records first
};
}
