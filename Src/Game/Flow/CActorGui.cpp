/*
 * Sets up the game's interface and stands between the input devices and the GUI library. Init
 * loads fonts, imagesets and looks, then builds the pointer controller, the Lua console and the
 * full-screen fade image from them, so it has to run before the rest is of use. Key and mouse
 * events arrive as a listener of the controls; a few keys are handled here and the others go on to
 * the controller. A confirmed console line passes through the history and the output label to the
 * script host, whose errors come back to the same label. Clear undoes the registrations and is
 * also run by the destructor.
 */
#include "Flow/CActorGui.h"

#include "Flow/CStateGui.h"
#include "Flow/IConsoleScripts.h"
#include "Flow/IGuiActorHost.h"
#include "Input/KeyCodes.h"
#include "Script/CLuaManager.h"
#include "SoundManager/SoundManager.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Files.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/Win32Controller.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Updaters/EaseFunction.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/PointerObj.h"

#include <cstdio>
#include <cstring>
#include <string>

// These are the names under which Init creates the objects, so anything that looks them up by name
// depends on them.
const char* const CActorGui::CONSOLE_OUTPUT_NAME = "consoleOut";
const char* const CActorGui::CONSOLE_INPUT_NAME = "consoleIn";
const char* const CActorGui::FADE_OBJECT_NAME = "FadeObject";
const char* const CActorGui::CURSOR_NAME = "ArrowPointer";

namespace
{
// Looks are addressed by these names once their files in LOOKS are loaded.
constexpr const char* EDITOR_LOOK = "GuiEditorProject";
constexpr const char* POINTER_LOOK = "VarnholdPointer";
constexpr float CONSOLE_ALPHA = 0.75f;
constexpr float CONSOLE_OUTPUT_HEIGHT = 0.3f;  // of the screen; the input line sits right below it
constexpr float CONSOLE_INPUT_HEIGHT = 20.0f;  // pixels
// This is a registered name from FONTS, not a file: the row with DroidBold10 supplies it.
constexpr const char* CONSOLE_FONT = "droid";

// File, then the name the looks use. The size-dependent fonts come in two sets.
constexpr const char* FONTS[][2] = {{"GaramondBold16", "DefaultFont"}, {"DroidBold10", "droid"},
    {"Varnhold_Number_01", "Number_01"}, {"Varnhold_Text_01", "Text_01"}, {"Varnhold_Text_02", "Text_02"},
    {"Varnhold_Text_03", "Text_03"}};
// Each row holds the low-resolution file, the normal file and the name both are registered under,
// so the looks need not know which one was loaded.
constexpr const char* SCREEN_FONTS[][3] = {{"Low_Varnhold_MainTitle", "Varnhold_MainTitle", "MainTitle"},
    {"Low_Varnhold_Title_01", "Varnhold_Title_01", "Title_01"},
    {"Low_Varnhold_Title_02", "Varnhold_Title_02", "Title_02"},
    {"Low_Varnhold_Title_03", "Varnhold_Title_03", "Title_03"},
    {"Low_Varnhold_Title_04", "Varnhold_Title_04", "Title_04"}, {"Low_Varnhold_Codex", "Varnhold_Codex", "Codex"}};

// The first seven are the component imagesets, searched by the image operations in this order.
constexpr const char* IMAGESETS[] = {"data/gui/Imagesets/Components_1.imageset",
    "data/gui/Imagesets/Components_2.imageset", "data/gui/Imagesets/Components_3.imageset",
    "data/gui/Imagesets/Components_4.imageset", "data/gui/Imagesets/Components_5.imageset",
    "data/gui/Imagesets/Components_6.imageset", "data/gui/Imagesets/Components_7.imageset",
    "data/gui/Imagesets/ImageAddWithLua.imageset", "data/gui/Imagesets/ImageAddWithLua2.imageset",
    "data/gui/Imagesets/UkraPicture.imageset", "data/gui/Imagesets/HrolmarPicture.imageset",
    "data/gui/Imagesets/VeskarPicture.imageset", "data/gui/Imagesets/VeskarSkills.imageset",
    "data/gui/Imagesets/GlyphSkills.imageset", "data/gui/Imagesets/GuiWeapon.imageset",
    "data/gui/Imagesets/UkraSkills.imageset", "data/gui/Imagesets/Orders.imageset",
    "data/gui/Imagesets/TyrrakPicture.imageset", "data/gui/Imagesets/TyrrakSkills.imageset",
    "data/gui/Imagesets/HrolmarSkills.imageset", "data/gui/Imagesets/Upgrades.imageset",
    "data/gui/Imagesets/Popup.imageset", "data/gui/Imagesets/MainBG.imageset",
    "data/gui/Imagesets/MainBG2.imageset", "data/gui/Imagesets/ColourPickerChart.imageset"};
// Init loads these before it clones from them; the first supplies the console and the fade image,
// the second the cursor.
constexpr const char* LOOKS[] = {"data/gui/Looknfeel/GuiEditorProject.look",
    "data/gui/Looknfeel/VarnholdPointer.look"};

// True only for an existing path that is not a directory; a path whose attributes cannot be read
// counts as no file.
bool IsFile(const char* path)
{
    const ::Win32::DWORD attributes = ::Win32::GetFileAttributesA(path);
    return attributes != ::Win32::INVALID_FILE_ATTRIBUTES && (attributes & ::Win32::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The image a widget shows where the actor sets images, or null.
const QelGui::Image* ShownImage(const QelGui::ImageObj& object)
{
    // Each link of the chain from part to state to image info to image may be missing, and any gap
    // gives null. The cast also rejects a state of another kind.
    const QelGui::ImgSubObj* part = object.GetImagePart();
    const auto* state =
        part != nullptr ? dynamic_cast<const QelGui::StateImgSubObj*>(part->GetCurrentState()) : nullptr;
    const QelGui::ImgInfo* info = state != nullptr ? state->GetImgInfo(CActorGui::IMAGE_LOCATION) : nullptr;
    return info != nullptr ? info->GetImage() : nullptr;
}

// Compares names, not pointers, and needs both the imageset and the image to match; no image or no
// imageset counts as a mismatch.
bool Shows(const QelGui::Image* image, const char* imagesetName, const char* imageName)
{
    return image != nullptr && image->GetImageset() != nullptr &&
           std::strcmp(image->GetImageset()->GetName(), imagesetName) == 0 &&
           std::strcmp(image->GetName(), imageName) == 0;
}

// The order of drawing belongs to the parent, so an object without a parent is left alone.
void BringToFront(QelGui::BaseObj* object)
{
    if (object != nullptr && object->GetParent() != nullptr)
        object->GetParent()->MoveChildToFront(object);
}
}

// Called back while a console chunk runs; OnConsoleValidate sets m_output just before. AppendLine
// drops the text if that label is null.
void CActorGui::ConsoleLuaLog::OnLuaError(const char* text)
{
    CActorGui::AppendLine(m_output, text);
}

// Only stores the services; listeners, fonts and widgets wait for Init, which can fail and say so.
CActorGui::CActorGui(Services services) : m_services(services)
{
}

CActorGui::~CActorGui()
{
    Clear();
    // The sound manager destroys the ticket, so without one the pointer is merely dropped.
    if (m_menuMusic != nullptr && m_services.sound != nullptr)
        m_services.sound->DestroyTicket(m_menuMusic);
    m_menuMusic = nullptr;
}

// Returns false only when there is no GUI system, and then before anything has been registered. A
// widget that cannot be created does not fail it: its pointer stays null, and the methods that use
// it check for that.
bool CActorGui::Init()
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
    {
        Common::DebugPrint("CActorGui: no GUI system exists; the interface is not set up\n");
        return false;
    }
    if (m_services.controls != nullptr)
    {
        m_layer = 0;
        m_controls = m_services.controls;
        m_controls->AddListener(this);
    }
    // Equal first and write positions mean an empty history, and the zeroed lines make every slot
    // a valid empty string.
    std::memset(m_history, 0, sizeof(m_history));
    m_historyFirst = m_historyWrite = m_historyBrowse = 0;

    // The host's screen width decides when there is a host; otherwise the width of the GUI's draw
    // context does.
    const std::uint32_t width = m_services.host != nullptr ? m_services.host->GetScreenWidth()
                                                           : static_cast<std::uint32_t>(gui->GetDrawContext().m_width);
    const bool lowResolution = width <= LOW_RESOLUTION_WIDTH;
    for (const auto& font : FONTS)
        LoadFont(font[0], font[1]);
    // A width equal to LOW_RESOLUTION_WIDTH still counts as low: "Title_01" then comes from
    // Low_Varnhold_Title_01, above it from Varnhold_Title_01.
    for (const auto& font : SCREEN_FONTS)
        LoadFont(font[lowResolution ? 0 : 1], font[2]);

    m_componentImagesets.Clear();
    // All imagesets are loaded, but only those at the head of the list are kept for searches by
    // image name. One that fails to load is skipped, so the kept list can be shorter but stays in
    // order.
    for (std::uint32_t i = 0; i < std::size(IMAGESETS); ++i)
    {
        QelGui::Imageset* imageset = gui->LoadImageset(IMAGESETS[i]);
        if (i < COMPONENT_IMAGESET_COUNT && imageset != nullptr)
            m_componentImagesets.InsertAt(m_componentImagesets.Count(), imageset);
    }
    for (const char* look : LOOKS)
        gui->LoadLook(look);

    // The controller feeds the GUI's own pointer manager. It has to exist before the cursor is
    // made, since its pointer is what the cursor object is linked to.
    m_controller = std::make_unique<QelGui::Win32::Controller>(*gui->GetPointerManager(),
                                                               QelGui::Win32::Controller::Settings{});
    QelGui::BaseObj* pointerRoot = gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::POINTER_ROOT);
    // The cursor hangs under the pointer root, apart from the drawn root that holds the console
    // and the fade image.
    auto* cursor = dynamic_cast<QelGui::PointerObj*>(
        gui->CreateFromLook(POINTER_LOOK, gui->GetRegistry(), CURSOR_NAME, pointerRoot, "CursorLook"));
    if (cursor != nullptr)
    {
        cursor->m_visible = false;
        if (QelGui::Pointer* pointer = m_controller->GetPointer())
            pointer->LinkPointerObj(cursor);
    }

    m_consoleOutput =
        dynamic_cast<QelGui::LabelObj*>(CloneUnderRoot(EDITOR_LOOK, "ConsoleOutput", CONSOLE_OUTPUT_NAME));
    if (m_consoleOutput != nullptr)
    {
        // The height is a share of the screen here and pixels for the input line. On a screen 1000
        // pixels high the output covers 0 to 300 and the input 300 to 320.
        SetUpConsole(*m_consoleOutput, 0.0f, CONSOLE_OUTPUT_HEIGHT, 0.0f);
        if (QelGui::TextSubObj* text = m_consoleOutput->GetTextPart())
        {
            // New lines are added at the end of the text, so bottom alignment keeps the latest one
            // next to the input.
            text->SetVerticalAlignment(QelGui::TextSubObj::BOTTOM);
            text->SetWordWrap(false);
        }
    }
    m_consoleInput =
        dynamic_cast<QelGui::EditboxObj*>(CloneUnderRoot(EDITOR_LOOK, "ConsoleInput", CONSOLE_INPUT_NAME));
    if (m_consoleInput != nullptr)
    {
        SetUpConsole(*m_consoleInput, CONSOLE_OUTPUT_HEIGHT, 0.0f, CONSOLE_INPUT_HEIGHT);
        // The actor owns the callback while the edit box is given a bare pointer to it, which is
        // why Clear unsubscribes before it frees the callback.
        m_validEventCallback = std::make_unique<QelGui::EventCallbackFunctorMember<CActorGui>>(
            &CActorGui::OnConsoleValidate, this);
        m_consoleInput->SubscribeEvent(QelGui::EditboxObj::VALID_EVENT, m_validEventCallback.get());
    }
    m_consoleShown = false;
    m_consoleLog = std::make_unique<ConsoleLuaLog>();

    m_fadeObject = dynamic_cast<QelGui::ImageObj*>(CloneUnderRoot(EDITOR_LOOK, "BaseImage", FADE_OBJECT_NAME));
    if (m_fadeObject != nullptr)
    {
        // Covers the whole parent at no offset.
        m_fadeObject->SetSize({1.0f, 0.0f, 1.0f, 0.0f}, 0);
        m_fadeObject->SetPosition({0.0f, 0.0f, 0.0f, 0.0f}, 0);
        // No imageset is named, so "BlackBG" is looked for in the component imagesets, which must
        // be loaded by now. If none has it, the white image is used instead.
        SetImageFromImagesets(nullptr, m_fadeObject, "BlackBG");
        // The object stays visible for good; its alpha alone decides whether anything is seen, and
        // 0 leaves the screen clear.
        m_fadeObject->m_visible = true;
        m_fadeObject->SetAlpha(0.0f);
        m_fadeObject->SetAlwaysOnTop(true);
        BringToFront(m_fadeObject);
    }

    auto* idle = new CStateGuiIdle();
    // A state that ChangeState refuses still belongs to this method and has to be deleted here.
    if (!ChangeState(idle))
        delete idle;
    return true;
}

// Clones a prototype of a look under the drawn root and gives null on failure. Callers cast the
// result to the type they need, which also turns an object of the wrong type into null.
QelGui::BaseObj* CActorGui::CloneUnderRoot(const char* look, const char* prototype, const char* name)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr)
        return nullptr;
    QelGui::BaseObj* root = gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
    QelGui::BaseObj* object = gui->CreateFromLook(look, gui->GetRegistry(), name, root, prototype);
    if (object == nullptr)
        Common::DebugPrint("CActorGui: \"%s\" of the look \"%s\" cannot be cloned as \"%s\"\n", prototype, look, name);
    return object;
}

// Full width, always on top and in front, the console's font half-transparent, hidden until toggled.
void CActorGui::SetUpConsole(QelGui::LabelObj& object, float top, float heightScale, float heightPixels)
{
    // Sizes and positions are pairs of a share of the parent and a pixel offset, first for the
    // width or x, then for the height or y.
    object.SetSize({1.0f, 0.0f, heightScale, heightPixels}, 0);
    object.SetPosition({0.0f, 0.0f, top, 0.0f}, 0);
    object.SetAlwaysOnTop(true);
    BringToFront(&object);
    object.SetFont(CONSOLE_FONT);
    object.SetAlpha(CONSOLE_ALPHA);
    object.m_visible = false;
}

// Tries the font of the current language first, then the common one. With "en" and "DroidBold10"
// that is data/gui/fonts/en/DroidBold10.en.fnt, then data/gui/fonts/DroidBold10.fnt. The second
// path is not tested here; its failure shows in the result of the GUI's LoadFont.
bool CActorGui::LoadFont(const char* file, const char* name)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (gui == nullptr || file == nullptr || name == nullptr)
        return false;
    const char* language = m_services.host != nullptr ? m_services.host->GetLanguage() : "en";
    char path[FONT_PATH_SIZE];
    std::snprintf(path, sizeof(path), "data/gui/fonts/%s/%s.%s.fnt", language, file, language);
    if (!IsFile(path))
        std::snprintf(path, sizeof(path), "data/gui/fonts/%s.fnt", file);
    return gui->LoadFont(name, path);
}

// Can be called more than once, as by a caller and then by the destructor: each part is skipped
// when its pointer is already null. Afterwards the input handlers find no controller and pass
// nothing to the GUI.
void CActorGui::Clear()
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (m_validEventCallback != nullptr)
    {
        // The input may be gone with the GUI system or another owner: only the object the path still names.
        QelGui::BaseObj* input = gui != nullptr && m_consoleInput != nullptr
                                     ? gui->FindObject(m_consoleInput->GetFullPath())
                                     : nullptr;
        // Another object may have taken over the path, so the callback is removed only if the very
        // same input was found.
        if (input == m_consoleInput && input != nullptr)
        {
            if (QelGui::BaseObj::Callbacks* callbacks = input->FindEvent(QelGui::EditboxObj::VALID_EVENT))
                callbacks->Remove(m_validEventCallback.get());
        }
        m_validEventCallback.reset();
    }
    m_consoleLog.reset();
    m_controller.reset();
    if (m_controls != nullptr)
    {
        // Captures are given up only if this actor holds them; left in place, they would point to
        // it after its destruction.
        if (m_controls->m_mouseCapture == this)
            m_controls->m_mouseCapture = nullptr;
        if (m_controls->m_keyCapture == this)
            m_controls->m_keyCapture = nullptr;
        m_controls->RemoveListener(this);
        m_controls = nullptr;
    }
}

bool CActorGui::OnKeyPressed(const CKeyEvent& event)
{
    // During a key grab the press is swallowed, and the release is what reports the key to the
    // script.
    if (m_keyGrab)
        return true;
    // Left Alt with the grave key toggles the console. Without Alt, or without controls to ask,
    // the key goes on to the GUI like any other.
    if (event.m_keyCode == KeyCodes::KEY_GRAVE && m_controls != nullptr && m_controls->m_keyHeld[KeyCodes::KEY_LALT])
    {
        ToggleConsole();
        return true;
    }
    if (event.m_keyCode == KeyCodes::KEY_SYSRQ)
    {
        if (m_services.host != nullptr)
            m_services.host->RequestScreenshot();
        return true;
    }
    return m_controller != nullptr &&
           m_controller->OnKeyDown(static_cast<std::int32_t>(event.m_keyCode),
                                   static_cast<std::int32_t>(event.m_character), event.m_modifiers);
}

// Handles, in this order, the key grab, history browsing in the focused console input, and
// everything else through the controller.
bool CActorGui::OnKeyReleased(const CKeyEvent& event)
{
    const auto keyCode = static_cast<std::int32_t>(event.m_keyCode);
    if (m_keyGrab)
    {
        char name[96];
        GetKeyDisplayName(name, event.m_keyCode);
        std::string error;
        // A failed script call is only logged; the release is consumed either way, also when there
        // are no scripts.
        if (m_services.scripts != nullptr && !m_services.scripts->CallGrabKey(keyCode, name, error))
            LuaLog("OnKeyPressed error: %s\n", error.c_str());
        return true;
    }
    QelGui::Pointer* pointer = m_controller != nullptr ? m_controller->GetPointer() : nullptr;
    // Only the browsing keys stay with the console: the others' releases end their presses in the GUI, or the
    // pointer would take the next press of the same key for a repeat.
    if (pointer != nullptr && m_consoleInput != nullptr && pointer->GetFocused() == m_consoleInput &&
        (event.m_keyCode == KeyCodes::KEY_UP || event.m_keyCode == KeyCodes::KEY_DOWN))
    {
        if (event.m_keyCode == KeyCodes::KEY_UP)
            HistoryPrevious();
        else
            HistoryNext();
        return true;
    }
    return m_controller != nullptr && m_controller->OnKeyUp(keyCode);
}

bool CActorGui::OnMouseMoved(const CMouseEvent& event)
{
    if (m_controller == nullptr || event.m_state == nullptr)
        return false;
    const CMouseState& state = *event.m_state;
    const std::int32_t x = state.m_axes[CMouseState::AXIS_X].m_absolute;
    const std::int32_t y = state.m_axes[CMouseState::AXIS_Y].m_absolute;
    // Negative positions are raised to 0 before the cast, since -5 would otherwise become
    // 4294967291. The move comes before the wheel, and the wheel's result alone is returned.
    m_controller->OnMove(static_cast<std::uint32_t>(x > 0 ? x : 0), static_cast<std::uint32_t>(y > 0 ? y : 0));
    return m_controller->OnWheel(static_cast<std::int16_t>(state.m_axes[CMouseState::AXIS_WHEEL].m_delta));
}

bool CActorGui::OnMouseButtonPressed(const CMouseEvent&, std::uint32_t button)
{
    return m_controller != nullptr && m_controller->OnButtonDown(static_cast<std::int32_t>(button));
}

bool CActorGui::OnMouseButtonReleased(const CMouseEvent&, std::uint32_t button)
{
    return m_controller != nullptr && m_controller->OnButtonUp(static_cast<std::int32_t>(button));
}

// Shows or hides both console parts together and moves the keyboard focus with them.
void CActorGui::ToggleConsole()
{
    m_consoleShown = !m_consoleShown;
    for (QelGui::BaseObj* object : {static_cast<QelGui::BaseObj*>(m_consoleOutput),
             static_cast<QelGui::BaseObj*>(m_consoleInput)})
    {
        if (object == nullptr)
            continue;
        object->m_visible = m_consoleShown;
        // Raised anew on each showing, because other objects, such as the fade image, may have
        // been brought to the front since.
        if (m_consoleShown)
            BringToFront(object);
    }
    QelGui::Pointer* pointer = m_controller != nullptr ? m_controller->GetPointer() : nullptr;
    // Hiding passes null, so that typing no longer reaches the invisible input.
    if (pointer != nullptr)
        pointer->SetFocus(m_consoleShown ? m_consoleInput : nullptr);
}

// Runs when the input line is confirmed. An empty line is ignored. Otherwise the line is stored
// and echoed before it runs, so errors appear below the command that caused them, and the input is
// emptied last.
bool CActorGui::OnConsoleValidate(QelGui::EventArgs&)
{
    if (m_consoleInput == nullptr)
        return true;
    // A copy: the input's text is replaced below, and a script may change it meanwhile.
    const std::string line = m_consoleInput->GetEditText();
    if (line.empty())
        return true;
    AddToHistory(line.c_str());
    AppendLine(m_consoleOutput, line.c_str());
    if (m_consoleLog != nullptr && m_services.scripts != nullptr)
    {
        // The log is created without a label in Init, so it is pointed at the output before the
        // chunk can report to it.
        m_consoleLog->m_output = m_consoleOutput;
        m_services.scripts->RunChunk(line.c_str(), *m_consoleLog);
    }
    m_consoleInput->SetText("");
    return true;
}

// Joins the label's present text and the new line, null counting as empty on both sides. "a"
// followed by "b" gives "a", a line break and "b"; the first line added to an empty label starts
// with a line break.
void CActorGui::AppendLine(QelGui::LabelObj* output, const char* line)
{
    if (output == nullptr)
        return;
    const char* current = output->GetText();
    // The joined text is built apart from the label, as its old text is still being read; snprintf
    // keeps it within CONSOLE_TEXT_SIZE.
    char text[CONSOLE_TEXT_SIZE];
    std::snprintf(text, sizeof(text), "%s\n%s", current != nullptr ? current : "", line != nullptr ? line : "");
    output->SetText(text);
}

// The history is a ring whose write slot is kept empty, so it holds at most HISTORY_LINES - 1
// lines. If there were 4 slots, lines in 0 to 2 would put the write position at 3. A fourth line
// fills slot 3, the position wraps to 0, that slot is emptied and the first position moves to 1,
// which drops the oldest line.
void CActorGui::AddToHistory(const char* text)
{
    std::snprintf(m_history[m_historyWrite], HISTORY_LINE_SIZE, "%s", text != nullptr ? text : "");
    m_historyWrite = (m_historyWrite + 1) % static_cast<std::int32_t>(HISTORY_LINES);
    m_history[m_historyWrite][0] = '\0';
    // Browsing starts over from the empty slot, so the next step back shows the line just added.
    m_historyBrowse = m_historyWrite;
    if (m_historyWrite == m_historyFirst)
        m_historyFirst = (m_historyFirst + 1) % static_cast<std::int32_t>(HISTORY_LINES);
}

void CActorGui::HistoryPrevious()
{
    if (m_historyBrowse == m_historyFirst)
        return;
    // Adding the size before taking 1 away keeps the sum from going negative: with 4 slots, 0
    // becomes 3. The check above stops at the oldest line.
    m_historyBrowse = (m_historyBrowse + static_cast<std::int32_t>(HISTORY_LINES) - 1) %
                      static_cast<std::int32_t>(HISTORY_LINES);
    ShowHistoryLine();
}

void CActorGui::HistoryNext()
{
    // The write slot is the end of the way forward; as it is empty, stepping past the newest line
    // clears the input.
    if (m_historyBrowse == m_historyWrite)
        return;
    m_historyBrowse = (m_historyBrowse + 1) % static_cast<std::int32_t>(HISTORY_LINES);
    ShowHistoryLine();
}

void CActorGui::ShowHistoryLine()
{
    if (m_consoleInput != nullptr)
        m_consoleInput->SetText(m_history[m_historyBrowse]);
}

// The first imageset that has the image wins, so for a name found in several the load order
// decides. Null means that none has it.
QelGui::Imageset* CActorGui::FindComponentImageset(const char* imageName) const
{
    for (std::uint32_t i = 0; i < m_componentImagesets.Count(); ++i)
    {
        QelGui::Imageset* imageset = m_componentImagesets.At(i);
        if (imageset != nullptr && imageset->HasImage(imageName))
            return imageset;
    }
    return nullptr;
}

// Returns 1 only if this call set an image and the object now shows it. It returns 0 for an object
// that is no ImageObj, for an image name already shown and for a set that did not take. Falling
// back to the white image can also give 1, so the result does not prove that the wanted image was
// found.
std::int32_t CActorGui::SetImageFromImagesets(const char* imagesetName, QelGui::BaseObj* object,
                                              const char* imageName)
{
    auto* image = dynamic_cast<QelGui::ImageObj*>(object);
    if (image == nullptr)
        return 0;
    const char* wanted = imageName != nullptr ? imageName : "";
    const QelGui::Image* shown = ShownImage(*image);
    if (shown != nullptr && std::strcmp(shown->GetName(), wanted) == 0)
        return 0;
    const char* set = imagesetName;
    // Without an imageset name the component imagesets are searched; a given name is used
    // unchecked, and the test at the end tells whether it worked.
    if (set == nullptr || set[0] == '\0')
    {
        const QelGui::Imageset* found = FindComponentImageset(wanted);
        set = found != nullptr ? found->GetName() : nullptr;
    }
    if (set == nullptr || wanted[0] == '\0')
    {
        set = QelGui::GuiSystem::WHITE_IMAGESET;
        wanted = QelGui::GuiSystem::WHITE_IMAGE;
    }
    image->SetImage(set, wanted, IMAGE_LOCATION);
    return Shows(ShownImage(*image), set, wanted) ? 1 : 0;
}

// The counterpart of SetImageFromImagesets for a bare image reference: it searches only the
// component imagesets, reports no result, and uses the white image for an empty or unknown name.
void CActorGui::SetImageRef(QelGui::ImgInfo* reference, const char* imageName)
{
    if (reference == nullptr)
        return;
    const char* wanted = imageName != nullptr ? imageName : "";
    const QelGui::Image* current = reference->GetImage();
    if (current != nullptr && std::strcmp(current->GetName(), wanted) == 0)
        return;
    const QelGui::Imageset* found = wanted[0] != '\0' ? FindComponentImageset(wanted) : nullptr;
    if (found != nullptr)
        reference->SetImage(found->GetName(), wanted);
    else
        reference->SetImage(QelGui::GuiSystem::WHITE_IMAGESET, QelGui::GuiSystem::WHITE_IMAGE);
}

// Darkens the screen: the black image goes from clear to opaque and then stays so until another
// fade changes it.
void CActorGui::FadeToBlack(float duration)
{
    StartFade(0.0f, 1.0f, duration, QelGui::EASE_IN);
}

// The way back from FadeToBlack: it starts fully black, whatever was shown before, and uncovers
// the screen.
void CActorGui::SetFade(float duration)
{
    StartFade(1.0f, 0.0f, duration, QelGui::EASE_OUT);
}

void CActorGui::StartFade(float from, float to, float duration, std::int32_t mode)
{
    if (m_fadeObject == nullptr)
        return;
    // Setting the alpha first gives the easing a fixed starting point, even if an earlier fade
    // left another value.
    m_fadeObject->SetAlpha(from);
    // Objects raised since the last fade, such as the console, would otherwise stay in front of
    // the black.
    BringToFront(m_fadeObject);
    m_fadeObject->EaseAlpha(to, duration, &QelGui::CubicEase::Get(), mode);
}
