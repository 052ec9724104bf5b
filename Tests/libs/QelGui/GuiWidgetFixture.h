#pragma once  // Tests/libs/QelGui/GuiWidgetFixture.h
#include "libs/QelGui/GuiFontFixture.h"

#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"
#include "QelGui/Input/Win32Controller.h"
#include "QelGui/SoundPlayer.h"

#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
// A sound player that writes down what it is asked.
class RecordingPlayer : public QelGui::SoundPlayer
{
public:
    bool Play(const char* name) override
    {
        m_played.emplace_back(name);
        return true;
    }
    void Preload(const char* name) override { m_preloaded.emplace_back(name); }

    std::vector<std::string> m_played;
    std::vector<std::string> m_preloaded;
};

// The headless GUI with fonts, a Win32-style controller and its pointer, and a recording sound player.
class GuiWidgetFixture : public GuiFontFixture
{
protected:
    void SetUp() override
    {
        GuiFontFixture::SetUp();
        m_controller = std::make_unique<QelGui::Win32::Controller>(*m_gui->GetPointerManager(),
                                                                   QelGui::Win32::Controller::Settings{});
        m_pointer = m_controller->GetPointer();
        m_gui->m_soundPlayer = &m_player;
    }
    void TearDown() override
    {
        m_controller.reset();
        GuiFontFixture::TearDown();
    }
    template <typename T>
    T* Place(T* object, float x, float y, float w, float h)
    {
        object->SetPosition({0.0f, x, 0.0f, y}, 0);
        object->SetSize({0.0f, w, 0.0f, h}, 0);
        return object;
    }
    // The pointer moved and a frame run, so that the hit test finds the pointed object.
    void MoveTo(std::uint32_t x, std::uint32_t y)
    {
        m_controller->OnMove(x, y);
        Frame();
    }
    void Press(std::int32_t key = QelGui::KeyClick, std::int32_t character = 0)
    {
        m_pointer->Press(key, character, 0);
    }
    void Release(std::int32_t key = QelGui::KeyClick) { m_pointer->Release(key); }

    std::unique_ptr<QelGui::Win32::Controller> m_controller;
    QelGui::Pointer* m_pointer = nullptr;
    RecordingPlayer m_player;
};
}
