#pragma once  // Src/Platform/Steam/SteamCallbacks.h
#include "Platform/Steam/SteamApi.h"

#include <cstdint>
#include <functional>

// Callback registration, shaped like the client's: an object binds one of its member functions to a callback
// type (a struct with a CALLBACK_ID) for as long as its CCallback member lives. The services post callbacks; each
// posted one reaches, during the next SteamAPI_RunCallbacks, every handler registered for its id at that moment.
// Registration works whether or not the stand-in is started. Main thread.
namespace Steam
{
using CallbackHandle = std::uint64_t;

// Registers a handler for a callback id; the handle unregisters it. Handles are never reused.
CallbackHandle RegisterCallback(int callbackId, std::function<void(const void*)> handler);
// Nothing for an unknown or already unregistered handle. A handler may unregister itself or others while it runs.
void UnregisterCallback(CallbackHandle handle);
// Hands the data to every handler now registered for the id, in registration order. Called from queued callbacks.
void DispatchCallback(int callbackId, const void* data);

// Queues the delivery of a copy of the data for the next SteamAPI_RunCallbacks (dropped while not started).
template <class TData>
void PostCallback(const TData& data)
{
    QueueCallback([data] { DispatchCallback(TData::CALLBACK_ID, &data); });
}

template <class TObject, class TData>
class CCallback
{
public:
    using Handler = void (TObject::*)(TData*);

    // The object must outlive this member (it does when this is one of its members).
    CCallback(TObject* object, Handler handler)
        : m_handle(RegisterCallback(TData::CALLBACK_ID, [object, handler](const void* data) {
              TData copy = *static_cast<const TData*>(data);
              (object->*handler)(&copy);
          }))
    {
    }
    ~CCallback() { UnregisterCallback(m_handle); }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;

private:
    CallbackHandle m_handle;
};
}
