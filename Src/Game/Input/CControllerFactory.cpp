/*
 * Turns text parameters into DirectInput settings and makes keyboard and mouse devices, either
 * over DirectInput or for the editor. The Win32 factory can create only after Configure has found
 * a real window and obtained a DirectInput object; the editor factory can create at once. Create
 * sets the kind's entry in m_made and Destroy clears it, so a second device of a kind has to wait
 * until the first is destroyed. Create only constructs the device and sets its flag; Init is left
 * to the caller.
 */
#include "Input/CControllerFactory.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Windows.h"
#include "Input/CControllerEditor.h"
#include "Input/CKeyboardWin32.h"
#include "Input/CMouseWin32.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
struct CooperationName
{
    const char* name;
    DInput::DWORD flag;
};

constexpr CooperationName COOPERATION_NAMES[] = {
    {"DISCL_EXCLUSIVE", DInput::DISCL_EXCLUSIVE},
    {"DISCL_NONEXCLUSIVE", DInput::DISCL_NONEXCLUSIVE},
    {"DISCL_FOREGROUND", DInput::DISCL_FOREGROUND},
    {"DISCL_BACKGROUND", DInput::DISCL_BACKGROUND},
    {"DISCL_NOWINKEY", DInput::DISCL_NOWINKEY},
};

// The match is exact and case-sensitive, so "discl_foreground" ends up as DISCL_BACKGROUND.
DInput::DWORD CooperationFlag(const char* text)
{
    for (const CooperationName& entry : COOPERATION_NAMES)
    {
        if (std::strcmp(entry.name, text) == 0)
            return entry.flag;
    }
    return DInput::DISCL_BACKGROUND;
}

// The window a decimal text names; 0 for anything else (and for numbers beyond 32 bits).
DInput::HWND ParseWindow(const char* text)
{
    // strtoull would skip leading blanks and accept a sign, so the first character has to be a
    // digit.
    if (text[0] < '0' || text[0] > '9')
        return 0;
    // strtoull sets errno on overflow but does not reset it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // The end test refuses trailing text such as "12x"; the range test refuses 4294967296, which
    // the cast would turn into 0.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull)
        return 0;
    return static_cast<DInput::HWND>(value);
}

// The enumeration only lets the platform see its devices; nothing is kept.
DInput::BOOL CountDevice(const DInput::DIDEVICEINSTANCEA*, void*)
{
    return DInput::DIENUM_CONTINUE;
}

bool ValidKind(std::int32_t kind)
{
    return kind >= 0 && kind < CController::KIND_COUNT;
}
}

bool AddControllerParameter(CControllerParameterList& list, const char* name, const char* value)
{
    // The null tests come first because strlen needs a text. Using >= keeps one byte for the
    // terminator.
    if (name == nullptr || value == nullptr || std::strlen(name) >= CControllerParameter::NAME_SIZE
        || std::strlen(value) >= CControllerParameter::VALUE_SIZE || list.Count() >= list.Capacity())
    {
        Common::DebugPrint("AddControllerParameter: \"%s\" = \"%s\" not added (%u of %u entries; at most %zu and %zu "
                           "bytes)\n",
            name != nullptr ? name : "(null)", value != nullptr ? value : "(null)", list.Count(), list.Capacity(),
            CControllerParameter::NAME_SIZE - 1, CControllerParameter::VALUE_SIZE - 1);
        return false;
    }
    CControllerParameter entry;
    // strcpy checks no length; the test above guarantees that both texts fit.
    std::strcpy(entry.m_name, name);
    std::strcpy(entry.m_value, value);
    list.InsertAt(list.Count(), entry);
    return true;
}

bool CControllerFactory::Destroy(CController* device)
{
    if (device == nullptr)
        return true;
    // m_made describes this factory's own devices, so another factory's device must not clear an
    // entry here.
    if (device->GetFactory() != this)
    {
        Common::DebugPrint("CControllerFactory::Destroy: device of kind %d belongs to another factory\n",
            device->GetKind());
        return false;
    }
    // m_made has an entry for the valid kinds only; another kind would write outside it.
    if (ValidKind(device->GetKind()))
        m_made[device->GetKind()] = false;
    delete device;
    return true;
}

// Devices keep a plain pointer to their factory, so they have to be destroyed before it.
CControllerFactoryWin32::~CControllerFactoryWin32()
{
    if (m_directInput != nullptr)
        m_directInput->Release();
}

void CControllerFactoryWin32::Configure(const CControllerParameterList& parameters)
{
    // The window is looked up in a pass of its own, so the entries may come in any order. With
    // several "WINDOW_HWND" entries the last one counts.
    DInput::HWND window = 0;
    for (std::uint32_t i = 0; i < parameters.Count(); ++i)
    {
        if (std::strcmp(parameters.At(i).m_name, "WINDOW_HWND") == 0)
            window = ParseWindow(parameters.At(i).m_value);
    }
    // The earlier object goes before the new window is checked, so a failed Configure leaves
    // CanCreate false instead of keeping the old setup. m_made is untouched: devices made earlier
    // still count.
    if (m_directInput != nullptr)
    {
        m_directInput->Release();
        m_directInput = nullptr;
    }
    m_window = window;
    if (!::Win32::IsWindow(window))
    {
        Common::DebugPrint("CControllerFactoryWin32::Configure: window %u is not a window: no input devices\n", window);
        return;
    }
    const DInput::HRESULT created = m_create(nullptr, DInput::DIRECTINPUT_VERSION, &m_directInput);
    if (DInput::FAILED(created) || m_directInput == nullptr)
    {
        Common::DebugPrint("CControllerFactoryWin32::Configure: no DirectInput object (0x%08X)\n",
            static_cast<unsigned>(created));
        m_directInput = nullptr;
        return;
    }
    DInput::DWORD keyboard = 0;
    DInput::DWORD mouse = 0;
    // A single entry replaces the whole default instead of adding to it: "KEYBOARD_COOP" with just
    // "DISCL_FOREGROUND" gives 4, not 22.
    bool keyboardNamed = false;
    bool mouseNamed = false;
    for (std::uint32_t i = 0; i < parameters.Count(); ++i)
    {
        const CControllerParameter& entry = parameters.At(i);
        if (std::strcmp(entry.m_name, "KEYBOARD_COOP") == 0)
        {
            keyboard |= CooperationFlag(entry.m_value);
            keyboardNamed = true;
        }
        else if (std::strcmp(entry.m_name, "MOUSE_COOP") == 0)
        {
            mouse |= CooperationFlag(entry.m_value);
            mouseNamed = true;
        }
        else if (std::strcmp(entry.m_name, "OS_CURSOR_SHOW") == 0)
        {
            ::Win32::ShowCursor(std::strtol(entry.m_value, nullptr, 0) != 0);
        }
    }
    m_keyboardCooperation = keyboardNamed ? keyboard : DEFAULT_KEYBOARD_COOPERATION;
    m_mouseCooperation = mouseNamed ? mouse : DEFAULT_MOUSE_COOPERATION;
    m_directInput->EnumDevices(DInput::DI8DEVCLASS_ALL, &CountDevice, nullptr, DInput::DIEDFL_ATTACHEDONLY);
}

bool CControllerFactoryWin32::CanCreate(std::int32_t kind) const
{
    // The kind is checked before it indexes m_made; 2 or -1 would read outside the array.
    return m_directInput != nullptr && ValidKind(kind) && !m_made[kind];
}

CController* CControllerFactoryWin32::Create(std::int32_t kind, bool enabled)
{
    if (!CanCreate(kind))
        return nullptr;
    CController* device = nullptr;
    // CanCreate let only the two valid kinds through, so anything but the keyboard is the mouse.
    if (kind == CController::KIND_KEYBOARD)
        device = new CKeyboardWin32(this, 0);
    else
        device = new CMouseWin32(this, 0);
    device->SetEnabled(enabled);
    m_made[kind] = true;
    return device;
}

bool CControllerFactoryEditor::CanCreate(std::int32_t kind) const
{
    // The same limit of one device per kind as in the Win32 factory, with no configuration to wait
    // for.
    return ValidKind(kind) && !m_made[kind];
}

CController* CControllerFactoryEditor::Create(std::int32_t kind, bool enabled)
{
    if (!CanCreate(kind))
        return nullptr;
    CController* device = nullptr;
    if (kind == CController::KIND_KEYBOARD)
        device = new CKeyboardEditor(this, 0);
    else
        device = new CMouseEditor(this, 0);
    device->SetEnabled(enabled);
    m_made[kind] = true;
    return device;
}
