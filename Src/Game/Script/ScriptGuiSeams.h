#pragma once  // Src/Game/Script/ScriptGuiSeams.h
#include <cstdint>

namespace QelGui
{
class BaseObj;
class ImgInfo;
class Pointer;
}
class CActorUnit;
class DataSheet_Map;

// What the menu globals ask of the screens above the script layer (the GUI actor's state machine and its
// states). Every call is optional in effect: an implementation that has no such screen does nothing and answers
// false or null. Main thread.
class IScriptScreens
{
public:
    // Which screen the GUI actor's machine runs.
    virtual bool IsPlayScreen() const = 0;
    virtual bool IsInGameMenuScreen() const = 0;
    virtual bool IsCampaignWarbandScreen() const = 0;
    // Changes of the GUI state machine to a new state.
    virtual void GoToUnitSheet() = 0;
    virtual void GoToInGameMenu() = 0;
    virtual void GoToMaxiMap() = 0;
    // The play screen for the battle's first warband.
    virtual void GoToPlay() = 0;
    // The battle screen's area cursor following a unit [opt: null for none], or at a ground position.
    virtual void SetAreaCursor(bool shown, bool keepVisible, float radius, CActorUnit* unit) = 0;
    virtual void SetAreaCursorAt(bool shown, bool keepVisible, float radius, float x, float y, float z) = 0;
    // The campaign warband screen: the placement's animation change and squad toggle (an index that names no
    // placement does nothing), and the armour visibility of the first placement of that unit name re-applied.
    virtual void ChangePlacementAnimation(std::int32_t index) = 0;
    virtual void UpdateArmorVisibility(const char* unitName) = 0;
    // The campaign scenario state's map record, or null outside that state.
    virtual const DataSheet_Map* GetCurrentMissionMap() const = 0;
    // The difficulty (0 easy, 1 normal, 2 hard) of the campaign warband game state when it is the game actor's
    // current state; false (outDifficulty 0) otherwise. Screens without that state keep this answer.
    virtual bool GetCampaignWarbandDifficulty(std::int32_t& outDifficulty) const
    {
        outDifficulty = 0;
        return false;
    }

protected:
    ~IScriptScreens() = default;
};

// The LAN play the menu globals drive, and the network-game flag. Main thread.
class IScriptNetwork
{
public:
    struct ServerEntry
    {
        char address[64] = {};
        std::uint16_t port = 0;
        char mapName[128] = {};
        std::int32_t id = 0;
    };
    static constexpr std::uint32_t SERVER_LIST_CAPACITY = 128;

    virtual bool IsNetworkGame() const = 0;
    // Forgets the servers found and starts looking for new ones on the local network.
    virtual void RequireServerList() = 0;
    // Copies at most capacity entries of the server display list; returns the count copied.
    virtual std::uint32_t CopyServerList(ServerEntry* outEntries, std::uint32_t capacity) const = 0;
    virtual void SetWarbandFile(const char* file) = 0;
    virtual void JoinServerById(std::int32_t id) = 0;
    // Joins by address: the set-up flag of the local battle information is cleared first.
    virtual void JoinServerAt(const char* address) = 0;
    virtual bool IsListening() const = 0;
    // Whether the last PvP game ended because the opponent's link was lost; true once, then false until another
    // game ends so.
    virtual bool TakeOpponentLeftNotice() = 0;
    virtual void StopServer() = 0;
    virtual void InitServer(const char* mapSheetName) = 0;

protected:
    ~IScriptNetwork() = default;
};

// The GUI actor's services the GUI bindings use. Main thread.
class IScriptGuiActor
{
public:
    // The reference shows the image of the first loaded imageset holding it, else "Img" of "WhiteBG"; nothing
    // when it shows that image already.
    virtual void SetImageRef(QelGui::ImgInfo* reference, const char* imageName) = 0;
    // The image widget's middle image, found the same way (imagesetName [opt]).
    virtual void SetImageFromImagesets(const char* imagesetName, QelGui::BaseObj* object, const char* imageName) = 0;
    // The pointer of the GUI actor's input controller, or null.
    virtual QelGui::Pointer* GetPointer() const = 0;
    virtual void SetKeyGrab(bool value) = 0;

protected:
    ~IScriptGuiActor() = default;
};
