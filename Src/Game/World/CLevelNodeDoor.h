#pragma once  // Src/Game/World/CLevelNodeDoor.h
#include "World/CLevelNodeTile.h"
#include "World/LevelSoundSlot.h"

#include "Common/Containers/CList.h"

#include <string>

struct dtPoly;

// A door (type 25): an animated tile that opens and closes a passage of the navigation mesh. It keeps its
// default state ("DefaultState", read and saved only), its opening and closing sounds ("SoundOpen",
// "SoundClose": a sound record or an activables' sound; where a name gives no ticket, the name derived from the
// model path is tried), whether it is a fake ("Fake": no navigation polygons) and the navigation polygons it
// opens, which the navigation mesh hands it. It starts closed.
class CLevelNodeDoor : public CLevelNodeTile
{
public:
    static constexpr std::uint32_t MAX_POLYGONS = 16;
    static constexpr std::size_t SOUND_NAME_SIZE = CLevelSoundSlot::NAME_SIZE;
    static constexpr std::size_t SOUND_NAME_READ = 127;  // characters read from the element, with the terminator
    static constexpr std::uint16_t CLOSED_DOOR_FLAG = 4;  // navigation-polygon flag of a closed door

    CLevelNodeDoor(CLevel& level, const TiXmlElement& element);

    TiXmlElement Save() const override;
    // Stores the prototype, builds the model and resolves the animation table.
    void SetPrototype(TilePrototype* prototype) override;

    // Closed to open: stops the closing sound by its fade, plays the opening sound once at the door, plays the
    // opening animation and clears the closed flag of its polygons; a door without an animation table hides its
    // model instead. Nothing when it is open already.
    void Open();
    // Open to closed, the mirror of Open. Nothing when it is closed already.
    void Close();

    bool IsOpen() const { return m_open; }
    bool IsFake() const { return m_fake; }
    std::uint32_t GetDefaultState() const { return m_defaultState; }
    const std::string& GetOpenSoundName() const { return m_openSound.GetName(); }
    const std::string& GetCloseSoundName() const { return m_closeSound.GetName(); }
    Sdk::CSoundTicket* GetOpenTicket() const { return m_openSound.GetTicket(); }
    Sdk::CSoundTicket* GetCloseTicket() const { return m_closeSound.GetTicket(); }
    bool IsAnimationTableFound() const { return m_animationTableFound; }
    std::uint32_t GetOpeningAnimation() const { return m_openingAnimation; }
    std::uint32_t GetClosingAnimation() const { return m_closingAnimation; }
    // The polygons the door opens; an insertion past MAX_POLYGONS is ignored.
    CList<dtPoly*, MAX_POLYGONS>& GetNavigationPolygons() { return m_polygons; }
    const CList<dtPoly*, MAX_POLYGONS>& GetNavigationPolygons() const { return m_polygons; }

    // The sound-name suffix of a model path: the file name up to its first "_", then the path from its last "_"
    // up to the next "." ("3D/Props/Door_Wood_01.fbx" gives "Door_01"); empty when the path has no separator,
    // the file name no "_", or no "." follows the last "_".
    static std::string DeriveSoundSuffix(const std::string& modelPath);

private:
    void ResolveAnimationTable();
    void SetSoundNames();
    void SetPolygonsClosed(bool closed);
    void ChangeState(bool open);

    std::uint32_t m_defaultState = 0;
    bool m_fake = false;
    bool m_open = false;
    bool m_animationTableFound = false;
    std::uint32_t m_openingAnimation = 0;
    std::uint32_t m_closingAnimation = 0;
    CLevelSoundSlot m_openSound;   // its ticket goes with the door
    CLevelSoundSlot m_closeSound;
    CList<dtPoly*, MAX_POLYGONS> m_polygons;
};
