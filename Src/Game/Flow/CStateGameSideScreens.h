#pragma once  // Src/Game/Flow/CStateGameSideScreens.h
#include "Flow/CStateGame.h"

#include <cstdint>

namespace Sdk
{
class CSoundTicket;
}

// The side screens the main menu opens besides battles. Each loads what its screen needs and changes back to the
// main menu when the screen's script asks for it. Main thread.

// The credits: their screen with the ending flag (0 from the main menu, 1 after the last campaign map). The
// screen leaves by itself.
class CStateGameCredits final : public CStateGame
{
public:
    explicit CStateGameCredits(std::uint8_t ending) : CStateGame(KIND_CREDITS), m_ending(ending) {}
    // The credits screen; from the main menu (flag 0) the achievement "ID_LAUNCH_CREDITS" is unlocked.
    void Enter(CState* previous) override;
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }

    std::uint8_t GetEnding() const { return m_ending; }

private:
    std::uint8_t m_ending;
};

// The army painter: a warband coloured in a small scene at full texture resolution, under the menu music.
class CStateGameArmyPainter final : public CStateGame
{
public:
    static constexpr const char* LEVEL = "Data\\3D\\Levels\\Army_Painter.layout.xml";

    // parameter [opt]: handed to the painter's screen; null from the main menu. Not owned.
    explicit CStateGameArmyPainter(void* parameter = nullptr) : CStateGame(KIND_ARMY_PAINTER), m_parameter(parameter)
    {
    }
    // Mip skip 0, the level, the screen, scene mode 2 (fog of war off).
    void Enter(CState* previous) override;
    // The configured mip skip, scene mode 0, script reset, "DrawnObjRoot/HomePage" and
    // "DrawnObjRoot/MenuPreGameIG" destroyed.
    void Exit(CState* next) override;
    // "bReturnToMenu", then the camera globals (see the source). False when a camera global was true and the script function "ResetCameraBool" is
    // missing or fails.
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt&) override { return true; }

    void* GetParameter() const { return m_parameter; }

private:
    void* m_parameter;
};

// The codex, over the "CodexBG" imageset; the close-codex sound plays as it is left.
class CStateGameCodex final : public CStateGame
{
public:
    CStateGameCodex() : CStateGame(KIND_CODEX) {}
    // The close-codex ticket (null when refused). True.
    bool Init() override;
    void Enter(CState* previous) override;
    // Script reset, "DrawnObjRoot/CodexLayout" destroyed, the close-codex sound played and released, "CodexBG"
    // deleted.
    void Exit(CState* next) override;
    // "bQuitCodex": the main menu with start-up flag 0. True.
    bool Step(const Common::Dt& dt) override;
    // "bFinalize": the script function "ShowPages". True.
    bool Update(const Common::Dt& dt) override;

    Sdk::CSoundTicket* GetCloseTicket() const { return m_close; }

private:
    Sdk::CSoundTicket* m_close = nullptr;
};

// The animation viewer: a battle of "AnimViewerWarband.warband" on its own level. It has no way back of its own:
// the end of its battle leads to the end-of-game screen.
class CStateGameAnimViewer final : public CStateGame
{
public:
    static constexpr const char* LEVEL = "Data/3D/Levels/AnimViewerMap.layout.xml";
    static constexpr const char* WARBAND = "AnimViewerWarband.warband";

    CStateGameAnimViewer() : CStateGame(KIND_ANIM_VIEWER) {}
    // The level and its tree, the editor camera, then the battle with its fight pushed, adopted by the game
    // actor. True; a battle that cannot be built leaves one log line and the screen without a battle.
    bool Init() override;
    // The viewer's screen.
    void Enter(CState* previous) override;
    // The battle's Step and Update, as in the play state.
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;
};

// The gallery, over "GalleryVignettes" and "CodexBG", with a loop sound while shown.
class CStateGameGallery final : public CStateGame
{
public:
    CStateGameGallery() : CStateGame(KIND_GALLERY) {}
    // The close-codex ticket, then the loop ticket (each null when refused). True.
    bool Init() override;
    // The loop ticket destroyed.
    void Release() override;
    // The two imagesets, the loop played, the screen.
    void Enter(CState* previous) override;
    // Script reset, "DrawnObjRoot/GalleryLayout" destroyed, close-codex played and released, the loop stopped,
    // the imagesets deleted.
    void Exit(CState* next) override;
    // "bQuitGallery": the main menu with start-up flag 0. True.
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt&) override { return true; }

    Sdk::CSoundTicket* GetLoopTicket() const { return m_loop; }
    Sdk::CSoundTicket* GetCloseTicket() const { return m_close; }

private:
    Sdk::CSoundTicket* m_loop = nullptr;
    Sdk::CSoundTicket* m_close = nullptr;
};
