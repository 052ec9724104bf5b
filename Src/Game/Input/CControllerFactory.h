#pragma once  // Src/Game/Input/CControllerFactory.h
#include "Common/Containers/CList.h"
#include "Platform/DInput/DInput.h"

#include <cstdint>

class CController;

// One configuration entry of the factories: a name and a value, both texts.
struct CControllerParameter
{
    static constexpr std::size_t NAME_SIZE = 64;
    static constexpr std::size_t VALUE_SIZE = 128;

    char m_name[NAME_SIZE] = {};
    char m_value[VALUE_SIZE] = {};

    bool operator==(const CControllerParameter&) const = default;
};

using CControllerParameterList = CList<CControllerParameter, 128>;

// Appends an entry. False (list unchanged, one log line) when the list is full, a text is null or a text does not
// fit its field with its terminator (63 and 127 bytes).
bool AddControllerParameter(CControllerParameterList& list, const char* name, const char* value);

// Makes devices of some kinds and destroys its own. Main thread.
class CControllerFactory
{
public:
    virtual ~CControllerFactory() = default;
    CControllerFactory(const CControllerFactory&) = delete;
    CControllerFactory& operator=(const CControllerFactory&) = delete;

    virtual void Configure(const CControllerParameterList& parameters) = 0;
    // True when the factory can make one more device of the kind (CController::KIND_*).
    virtual bool CanCreate(std::int32_t kind) const = 0;
    // A new device of the kind with its flag set as given, owned by the caller until Destroy; null when
    // CanCreate is false.
    virtual CController* Create(std::int32_t kind, bool enabled) = 0;
    // Deletes a device of this factory, which can then make one of its kind again: true. True for null; false
    // (nothing done, logged) for another factory's device.
    virtual bool Destroy(CController* device);

protected:
    CControllerFactory() = default;

    bool m_made[2] = {};  // per kind: a device of it exists
};

// Makes the DirectInput keyboard and mouse (CKeyboardWin32, CMouseWin32), at most one of each, for one window.
class CControllerFactoryWin32 : public CControllerFactory
{
public:
    static constexpr DInput::DWORD DEFAULT_KEYBOARD_COOPERATION =
        DInput::DISCL_NOWINKEY | DInput::DISCL_FOREGROUND | DInput::DISCL_NONEXCLUSIVE;  // 22
    static constexpr DInput::DWORD DEFAULT_MOUSE_COOPERATION = DInput::DISCL_FOREGROUND | DInput::DISCL_EXCLUSIVE;  // 5

    // Makes the DirectInput object; the normal one is DInput::DirectInput8Create (tests put a fake platform there).
    using DirectInputCreate = DInput::HRESULT (*)(DInput::HINSTANCE, DInput::DWORD, DInput::IDirectInput8A**);

    explicit CControllerFactoryWin32(DirectInputCreate create = &DInput::DirectInput8Create) : m_create(create) {}
    ~CControllerFactoryWin32() override;

    // "WINDOW_HWND" (decimal) names the window. When it is one, makes the DirectInput object (dropping an earlier
    // one), takes the cooperative levels from the "KEYBOARD_COOP" and "MOUSE_COOP" entries ("DISCL_EXCLUSIVE",
    // "DISCL_NONEXCLUSIVE", "DISCL_FOREGROUND", "DISCL_BACKGROUND", "DISCL_NOWINKEY" ORed in; any other text
    // counts as "DISCL_BACKGROUND"; no entry: the defaults above), applies "OS_CURSOR_SHOW" (a number, C base
    // prefixes allowed: non-zero shows the system cursor, 0 hides it) and enumerates the attached devices.
    // Otherwise (window 0 before the game has a window, or any text that is not a window) the factory has no
    // DirectInput object and makes no device (logged).
    void Configure(const CControllerParameterList& parameters) override;
    // Needs the DirectInput object.
    bool CanCreate(std::int32_t kind) const override;
    CController* Create(std::int32_t kind, bool enabled) override;

    DInput::IDirectInput8A* GetDirectInput() const { return m_directInput; }
    DInput::HWND GetWindow() const { return m_window; }
    DInput::DWORD GetKeyboardCooperation() const { return m_keyboardCooperation; }
    DInput::DWORD GetMouseCooperation() const { return m_mouseCooperation; }

private:
    DirectInputCreate m_create;
    DInput::HWND m_window = 0;
    DInput::IDirectInput8A* m_directInput = nullptr;  // owned
    DInput::DWORD m_keyboardCooperation = DEFAULT_KEYBOARD_COOPERATION;
    DInput::DWORD m_mouseCooperation = DEFAULT_MOUSE_COOPERATION;
};

// Makes the editor's keyboard and mouse (CKeyboardEditor, CMouseEditor), at most one of each; needs no
// configuration.
class CControllerFactoryEditor : public CControllerFactory
{
public:
    void Configure(const CControllerParameterList&) override {}
    bool CanCreate(std::int32_t kind) const override;
    CController* Create(std::int32_t kind, bool enabled) override;
};
