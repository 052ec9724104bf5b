#pragma once  // Src/Game/Online/LobbyMessageCallback.h
#include "Online/LobbyMessages/ApiGenMessage.h"

class CLobbyManager;

// A receiver of one lobby message, kept in a lobby manager's registry under its message name. The base hears
// nothing. A callback remembers the manager that registered it and leaves that registry when destroyed; a manager
// destroyed first lets go of the callbacks still registered. Main thread only.
class LobbyMessageCallbackBase
{
public:
    LobbyMessageCallbackBase() = default;
    virtual ~LobbyMessageCallbackBase() = default;
    LobbyMessageCallbackBase(const LobbyMessageCallbackBase&) = delete;
    LobbyMessageCallbackBase& operator=(const LobbyMessageCallbackBase&) = delete;

    // A message built already (the caller found it under this callback's name).
    virtual void Dispatch(const ApiGen::CMessage& /*message*/) {}
    // A received message's text, read into a fresh message first.
    virtual void DispatchXml(const char* /*xmlText*/) {}
    // The message name the callback is registered under.
    virtual const char* GetMessageName() const { return ""; }

    CLobbyManager* GetRegistry() const { return m_registry; }

protected:
    // Leaves the registry that holds this callback, if any. Called by the destructor of the class that names the
    // message, while the name is still known.
    void LeaveRegistry();

private:
    friend class CLobbyManager;
    CLobbyManager* m_registry = nullptr;
};

// Binds a message class to a handler method of an owner. Unbound (owner or handler null) it hears nothing.
template <typename TOwner, typename TMessage>
class LobbyMessageCallback : public LobbyMessageCallbackBase
{
public:
    using Handler = void (TOwner::*)(const TMessage&);

    LobbyMessageCallback() = default;
    ~LobbyMessageCallback() override { LeaveRegistry(); }

    void Bind(TOwner* owner, Handler handler)
    {
        m_owner = owner;
        m_handler = handler;
    }

    void Dispatch(const ApiGen::CMessage& message) override
    {
        // A message of another class under this name (its Name can be read from a text) is not this one's.
        const auto* typed = dynamic_cast<const TMessage*>(&message);
        if (typed != nullptr && m_owner != nullptr && m_handler != nullptr)
            (m_owner->*m_handler)(*typed);
    }

    // Text that does not read leaves the fresh message at its defaults, and the handler still hears it.
    void DispatchXml(const char* xmlText) override
    {
        TMessage message;
        message.FromXmlString(xmlText != nullptr ? xmlText : "");
        if (m_owner != nullptr && m_handler != nullptr)
            (m_owner->*m_handler)(message);
    }

    const char* GetMessageName() const override { return TMessage::NAME; }

private:
    Handler m_handler = nullptr;
    TOwner* m_owner = nullptr;
};
