#pragma once  // Tests/Support/ScreenFixtures.h
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"

#include <cstdint>
#include <string>

namespace TestSupport
{
// Makes folder a working folder whose Data links the build's, but for Data/Script/GuiLua: a folder of links to the
// build's screen scripts, each of which a test may replace by a file of its own.
void LinkBuiltDataWithOwnScreenScripts(const std::string& folder);

// A GUI texture record for the screens to find by name: loaded, of the size given, or (width 0) still loading until
// Finish. The record goes with it.
struct LoadedTexture
{
    LoadedTexture(QelGui::GuiSystem& gui, const char* name, std::uint32_t width, std::uint32_t height)
        : m_gui(gui), m_buffer(0, nullptr, 0)
    {
        if (width != 0)
            Finish(width, height);
        m_texture.m_buffer = &m_buffer;
        m_record = gui.AcquireTexture(name);
        if (m_record != nullptr)
            m_record->SetTexture(&m_texture);
    }
    ~LoadedTexture()
    {
        if (m_record == nullptr)
            return;
        m_record->SetTexture(nullptr);
        const std::string name = m_record->GetName();
        m_gui.ReleaseTexture(name.c_str());
    }
    LoadedTexture(const LoadedTexture&) = delete;
    LoadedTexture& operator=(const LoadedTexture&) = delete;
    void Finish(std::uint32_t width, std::uint32_t height)
    {
        m_buffer.m_width = width;
        m_buffer.m_height = height;
        m_buffer.MarkReady();
    }
    QelGui::GuiSystem& m_gui;
    QelRenderer::BufferReference m_buffer;
    QelRenderer::Texture m_texture;
    QelGui::GuiTexture* m_record = nullptr;
};
}
