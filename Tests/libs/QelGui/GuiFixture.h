#pragma once  // Tests/libs/QelGui/GuiFixture.h
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Updaters/ObjUpdater.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
// A callback running a function; the test keeps it alive while it is subscribed.
class FnCallback : public QelGui::EventCallbackFunctorBase
{
public:
    explicit FnCallback(std::function<bool(QelGui::EventArgs&)> function) : m_function(std::move(function)) {}
    bool Call(QelGui::EventArgs& args) override { return m_function(args); }

private:
    std::function<bool(QelGui::EventArgs&)> m_function;
};

// A headless GUI system (no render thread) on a 1280 x 720 screen, made and ended per test.
class GuiFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
    }
    void TearDown() override
    {
        m_callbacks.clear();
        QelGui::GuiSystem::DestroyInstance();
    }

    // The lines of a captured log.
    static std::size_t Lines(const std::string& text)
    {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    QelGui::BaseObj* Root() const { return m_gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT); }
    QelGui::BaseObj* Make(QelGui::BaseObj* parent, const char* name)
    {
        return QelGui::BaseObj::Create(parent, name, m_gui->GetRegistry());
    }
    // A child placed in pixels of the screen: position (x, y), size w x h.
    QelGui::BaseObj* MakeAt(QelGui::BaseObj* parent, const char* name, float x, float y, float w, float h)
    {
        QelGui::BaseObj* object = Make(parent, name);
        object->SetPosition({0.0f, x, 0.0f, y}, 0);
        object->SetSize({0.0f, w, 0.0f, h}, 0);
        return object;
    }
    // One frame as the renderer owner runs it: frame time, the updating flag raised around UpdateFrame.
    void Frame(std::uint32_t ms = 16)
    {
        m_gui->GetDrawContext().m_frameTime = ms;
        m_gui->m_updating = 1;
        m_gui->UpdateFrame();
        m_gui->m_updating = 0;
    }
    // Subscribes a callback that appends "tag" to the trace and answers result.
    FnCallback* Trace(QelGui::BaseObj* object, const char* event, std::string tag, bool result = false)
    {
        return On(object, event, [this, tag, result](QelGui::EventArgs&) {
            m_trace.push_back(tag);
            return result;
        });
    }
    FnCallback* On(QelGui::BaseObj* object, const char* event, std::function<bool(QelGui::EventArgs&)> function)
    {
        m_callbacks.push_back(std::make_unique<FnCallback>(std::move(function)));
        object->SubscribeEvent(event, m_callbacks.back().get());
        return m_callbacks.back().get();
    }

    QelGui::GuiSystem* m_gui = nullptr;
    std::vector<std::string> m_trace;
    std::vector<std::unique_ptr<FnCallback>> m_callbacks;
};
}
