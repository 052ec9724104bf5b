#pragma once  // Src/Game/Flow/CActorGui.h
#include "Input/CGameControls.h"
#include "Script/LuaErrorHandler.h"
#include "StateMachine/CActor.h"

#include "Common/Containers/CList.h"

#include <cstdint>
#include <memory>

class CGameActor;
class CSoundManager;
class IConsoleScripts;
class IGuiActorHost;
namespace Sdk
{
class CSoundTicket;
}
namespace QelGui
{
class BaseObj;
class EditboxObj;
class EventArgs;
class EventCallbackFunctorBase;
class GuiSystem;
class ImageObj;
class ImgInfo;
class Imageset;
class LabelObj;
namespace Win32
{
class Controller;
}
}

// The actor that sets up and feeds the on-screen interface: at Init it loads the game's fonts, imagesets and looks
// into the GUI system, makes the GUI's input controller and cursor, the developer console (Alt + grave) and the
// full-screen fade overlay, and enters the idle GUI state; its machine then runs the current screen's GUI state.
// As a listener of the game's controls (layer 0) it routes keys and the mouse to the GUI, runs console lines as
// scripts, offers a key-grab mode for rebinding shortcuts and asks for screenshots. Owned by the game actor.
// Main thread only.
class CActorGui : public CActor, public CGameControlsListener
{
public:
    static constexpr std::uint32_t COMPONENT_IMAGESET_CAPACITY = 128;
    static constexpr std::uint32_t COMPONENT_IMAGESET_COUNT = 7;
    static constexpr std::uint32_t HISTORY_LINES = 64;
    static constexpr std::uint32_t HISTORY_LINE_SIZE = 128;  // 127 characters and the terminator
    static constexpr std::uint32_t CONSOLE_TEXT_SIZE = 512;  // the output holds at most 511 characters
    static constexpr std::uint32_t FONT_PATH_SIZE = 256;  // 255 characters and the terminator
    static constexpr std::uint32_t LOW_RESOLUTION_WIDTH = 1280;  // this width and below take the "Low_" fonts
    static constexpr std::uint32_t IMAGE_LOCATION = 8;  // the image part's middle, where images are set
    static const char* const CONSOLE_OUTPUT_NAME;
    static const char* const CONSOLE_INPUT_NAME;
    static const char* const FADE_OBJECT_NAME;
    static const char* const CURSOR_NAME;

    // The console's script error handler: appends each error to the output it points at.
    class ConsoleLuaLog : public LuaErrorHandler
    {
    public:
        void OnLuaError(const char* text) override;

        QelGui::LabelObj* m_output = nullptr;
    };

    // What the actor works with; none of it owned, each [opt]. Without controls it hears no input, without a
    // host it takes the language "en" and the GUI's screen width, without scripts console lines and key grabs
    // run nothing, without a sound manager the menu music ticket is not destroyed with the actor.
    struct Services
    {
        CGameControls* controls = nullptr;
        IGuiActorHost* host = nullptr;
        IConsoleScripts* scripts = nullptr;
        CSoundManager* sound = nullptr;
    };

    explicit CActorGui(Services services);
    // Clear, then the menu music ticket is destroyed through the sound manager, then the machine goes.
    ~CActorGui() override;

    // The start-up over the running GUI system (see the source for its steps). A file that does not load is
    // refused by the GUI library with its line and the start-up goes on. True; false (one log line, nothing
    // made) without a GUI system.
    bool Init() override;
    // Unsubscribes and deletes the console's callback, deletes the error handler and the controller, and leaves
    // the controls (their captures of this listener cleared). The GUI objects stay in the GUI's tree. Safe twice.
    void Clear() override;

    bool OnKeyPressed(const CKeyEvent& event) override;
    bool OnKeyReleased(const CKeyEvent& event) override;
    bool OnMouseMoved(const CMouseEvent& event) override;
    bool OnMouseButtonPressed(const CMouseEvent& event, std::uint32_t button) override;
    bool OnMouseButtonReleased(const CMouseEvent& event, std::uint32_t button) override;

    // Shows or hides both console objects; shown, they come to the front and the input takes the keyboard focus.
    void ToggleConsole();
    // The console input's "ValidEvent": the line goes to the history and the output, then runs as a script chunk
    // whose errors the output shows; the input is emptied. Always true.
    bool OnConsoleValidate(QelGui::EventArgs& args);

    // The history ring: 64 slots of which the write slot is always empty, so 63 lines are kept.
    void AddToHistory(const char* text);
    void HistoryPrevious();
    void HistoryNext();
    const char* GetHistoryLine(std::uint32_t slot) const { return m_history[slot % HISTORY_LINES]; }

    // Sets the image widget's middle image: imageName of imagesetName, or of the first component imageset that
    // holds it when imagesetName is empty or null; "Img" of "WhiteBG" for an empty imageName or one that no
    // component imageset holds. 0 without an image widget, when it shows imageName already or when the image
    // could not be set; 1 once it shows the image asked for.
    std::int32_t SetImageFromImagesets(const char* imagesetName, QelGui::BaseObj* object, const char* imageName);
    // The same lookup for an image reference [opt: null does nothing].
    void SetImageRef(QelGui::ImgInfo* reference, const char* imageName);

    // The overlay eases from clear to black over duration seconds (cubic ease in); 0 or less leaves it clear.
    void FadeToBlack(float duration);
    // The overlay eases from black to clear over duration seconds (cubic ease out); 0 or less leaves it black.
    void SetFade(float duration);

    // Registers the font file under name: "data/gui/fonts/<language>/<file>.<language>.fnt" when that file
    // exists, else "data/gui/fonts/<file>.fnt" (each cut to 255 characters). False when the GUI refuses it.
    bool LoadFont(const char* file, const char* name);

    // Key-grab mode (the script function "InitGrabKeyForShortcut"): no key reaches the GUI and each release calls
    // the script function "GrabKey".
    void SetKeyGrab(bool value) { m_keyGrab = value; }
    bool IsKeyGrab() const { return m_keyGrab; }
    // The main menu's music ticket, destroyed with the actor (the main-menu state makes and plays it).
    void SetMenuMusic(Sdk::CSoundTicket* ticket) { m_menuMusic = ticket; }
    Sdk::CSoundTicket* GetMenuMusic() const { return m_menuMusic; }

    // The game actor that owns this one, for the screens to reach the game's managers; null until it is set.
    void SetGameActor(CGameActor* game) { m_game = game; }
    CGameActor* GetGameActor() const { return m_game; }

    QelGui::Win32::Controller* GetController() const { return m_controller.get(); }
    const CList<QelGui::Imageset*, COMPONENT_IMAGESET_CAPACITY>& GetComponentImagesets() const
    {
        return m_componentImagesets;
    }
    QelGui::LabelObj* GetConsoleOutput() const { return m_consoleOutput; }
    QelGui::EditboxObj* GetConsoleInput() const { return m_consoleInput; }
    bool IsConsoleShown() const { return m_consoleShown; }
    QelGui::ImageObj* GetFadeObject() const { return m_fadeObject; }

private:
    // The drawn root's child, or null when the GUI system or the prototype is missing (logged by the library).
    QelGui::BaseObj* CloneUnderRoot(const char* look, const char* prototype, const char* name);
    void SetUpConsole(QelGui::LabelObj& object, float top, float heightScale, float heightPixels);
    // The first component imageset that holds the image, or null.
    QelGui::Imageset* FindComponentImageset(const char* imageName) const;
    // Appends the line to the output: its text, a line feed and the line, cut to 511 characters.
    static void AppendLine(QelGui::LabelObj* output, const char* line);
    void ShowHistoryLine();
    // The overlay at alpha from, in front, easing to alpha to along the cubic curve (an EaseMode).
    void StartFade(float from, float to, float duration, std::int32_t mode);

    Services m_services;
    CGameControls* m_controls = nullptr;
    std::unique_ptr<QelGui::Win32::Controller> m_controller;
    CList<QelGui::Imageset*, COMPONENT_IMAGESET_CAPACITY> m_componentImagesets;
    QelGui::LabelObj* m_consoleOutput = nullptr;
    QelGui::EditboxObj* m_consoleInput = nullptr;
    bool m_consoleShown = false;
    std::unique_ptr<QelGui::EventCallbackFunctorBase> m_validEventCallback;
    char m_history[HISTORY_LINES][HISTORY_LINE_SIZE] = {};
    std::int32_t m_historyFirst = 0;
    std::int32_t m_historyWrite = 0;
    std::int32_t m_historyBrowse = 0;
    bool m_keyGrab = false;
    QelGui::ImageObj* m_fadeObject = nullptr;
    std::unique_ptr<ConsoleLuaLog> m_consoleLog;
    Sdk::CSoundTicket* m_menuMusic = nullptr;
    CGameActor* m_game = nullptr;
};
