/*
 * Gives GUI script tests a script manager on top of a GUI system that runs without a window. SetUp
 * builds the GUI system, then the controller on its pointer manager, then the script manager with
 * a recording actor; TearDown takes them apart in the reverse order. Tests make objects under the
 * drawn root, run script texts, advance single frames and read the answers back from script
 * globals.
 */
#pragma once  // Tests/Game/Script/GuiScriptFixture.h
#include "ScriptFixture.h"

#include "Script/ScriptGuiSeams.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"
#include "QelGui/Input/Win32Controller.h"

#include <memory>
#include <string>
#include <vector>

// Records what the GUI bindings ask of the GUI actor.
class FakeGuiActor : public IScriptGuiActor
{
public:
    // Both setters add to the one m_images list, so its indices match m_references or m_objects
    // only when a test uses a single kind.
    void SetImageRef(QelGui::ImgInfo* reference, const char* imageName) override
    {
        m_references.push_back(reference);
        m_images.emplace_back(imageName);
    }
    void SetImageFromImagesets(const char*, QelGui::BaseObj* object, const char* imageName) override
    {
        m_objects.push_back(object);
        m_images.emplace_back(imageName);
    }
    QelGui::Pointer* GetPointer() const override { return m_pointer; }
    void SetKeyGrab(bool value) override { m_keyGrab = value; }

    QelGui::Pointer* m_pointer = nullptr;
    bool m_keyGrab = false;
    std::vector<QelGui::ImgInfo*> m_references;
    std::vector<QelGui::BaseObj*> m_objects;
    std::vector<std::string> m_images;
};

// A script manager over the headless GUI system (1280 x 720) with its Win32-style controller; the manager goes
// before the GUI system, as in the game.
class GuiScriptTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
        m_controller = std::make_unique<QelGui::Win32::Controller>(*m_gui->GetPointerManager(),
                                                                   QelGui::Win32::Controller::Settings{});
        // Set before the manager is made, so scripts find the controller's pointer from the start.
        m_actor.m_pointer = m_controller->GetPointer();
        ScriptServices services;
        services.guiActor = &m_actor;
        MakeManager(std::move(services));
    }
    void TearDown() override
    {
        m_lua.reset();
        m_controller.reset();
        QelGui::GuiSystem::DestroyInstance();
    }
    QelGui::BaseObj* Root() const { return m_gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT); }
    // Without a parent the object goes under the drawn root, so it takes part in the frames.
    template <typename T = QelGui::BaseObj>
    T* Make(const char* name, QelGui::BaseObj* parent = nullptr)
    {
        return T::Create(parent != nullptr ? parent : Root(), name, m_gui->GetRegistry());
    }
    // One update of 16 ms. The updating mark is raised only around UpdateFrame and lowered again,
    // so script calls between frames do not run as if inside one.
    void Frame()
    {
        m_gui->GetDrawContext().m_frameTime = 16;
        m_gui->m_updating = 1;
        m_gui->UpdateFrame();
        m_gui->m_updating = 0;
    }
    // Runs a text that is expected to fail; its error is logged by LoadBuffer.
    void RunFailing(const char* text) { EXPECT_FALSE(m_lua->LoadBuffer(text, nullptr)); }
    std::string String(const char* name)
    {
        std::string value;
        m_lua->GetGlobalString(name, value);
        return value;
    }
    bool Bool(const char* name)
    {
        bool value = false;
        m_lua->GetGlobalBool(name, value);
        return value;
    }

    QelGui::GuiSystem* m_gui = nullptr;
    std::unique_ptr<QelGui::Win32::Controller> m_controller;
    FakeGuiActor m_actor;
};
