/*
 * Runs a unit painting screen whose page is driven by a Lua script: Step polls the script's global
 * flags and carries out what they ask, while Update finishes colour picks from a chart texture.
 * The colours in m_slots are the shared state; they go out to the shown body's material, to the
 * page's swatches and to the script as numbers from 0 to 255. A pick is asynchronous: a press or
 * drag on the chart sends a texel read to the render thread, and a later Update takes its result.
 * Bodies are built when their unit is first shown and kept in m_previews until Release. Init has
 * to run first, as it makes the read request, counts the units and selects the first army.
 */
#include "Flow/CStateGuiArmyPainter.h"

#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Sfmt.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Weapon.h"
#include "Flow/CGameActor.h"
#include "Flow/FlowScripts.h"
#include "Platform/Havok/AnimationControl.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/ArmourNodeTable.h"
#include "Rendering/CGameMotionActor.h"
#include "Script/CLuaManager.h"
#include "World/CGround.h"
#include "World/CWorld.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelGui/Widgets/ItemListboxObj.h"
#include "QelGui/Widgets/LabelObj.h"
#include "QelGui/Widgets/ListboxObj.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Indexed by slot, in step with DEFAULT_COLOURS and SWATCHES: slot 3 is PAINTCOLOR21, starts with
// the fourth default colour and is displayed by ImgCol3. Reordering one table alone would paint
// one colour and display another.
const char* const CStateGuiArmyPainter::PAINT_PARAMETERS[SLOT_COUNT] = {
    "PAINTCOLOR10", "PAINTCOLOR11", "PAINTCOLOR20", "PAINTCOLOR21", "PAINTCOLOR30", "PAINTCOLOR31",
};

// Red, green and blue from 0 to 1. The script sees them scaled and truncated, so the 0.64 of slot
// 0 is reported as 163.
const CStateGuiArmyPainter::Colour CStateGuiArmyPainter::DEFAULT_COLOURS[SLOT_COUNT] = {
    {0.64f, 0.24f, 0.04f}, {1.0f, 0.8f, 0.52f},   {0.0f, 0.0f, 0.4f},
    {0.4f, 0.6f, 0.432f},  {0.0f, 0.284f, 0.4f}, {1.0f, 1.0f, 0.585f},
};

namespace
{
constexpr const char* SWATCHES[CStateGuiArmyPainter::SLOT_COUNT] = {
    "DrawnObjRoot/HomePage/ArmyPainterMain/ImgCol0", "DrawnObjRoot/HomePage/ArmyPainterMain/ImgCol1",
    "DrawnObjRoot/HomePage/ArmyPainterMain/ImgCol2", "DrawnObjRoot/HomePage/ArmyPainterMain/ImgCol3",
    "DrawnObjRoot/HomePage/ArmyPainterMain/ImgCol4", "DrawnObjRoot/HomePage/ArmyPainterMain/ImgCol5",
};
// In the order the unit counts are kept.
constexpr const char* WARBANDS[CStateGuiArmyPainter::ARMY_COUNT] = {
    "AP_Warband_Veskars.warband",
    "AP_Warband_Tyrraks.warband",
    "AP_Warband_Hrolmars.warband",
    "AP_Warband_Ukras.warband",
};
// Indices into WARBANDS and m_unitCounts, not faction numbers. The two orders differ at the end:
// index 2 is Hrolmars and index 3 Ukras, while faction 3 is Ukra and faction 4 Hrolmar.
constexpr std::int32_t VESKARS = 0;
constexpr std::int32_t TYRRAKS = 1;
constexpr std::int32_t HROLMARS = 2;
constexpr std::int32_t UKRAS = 3;
// By faction number 1 to 4.
constexpr const char* PICTURE_IMAGESETS[] = {nullptr, "VeskarPicture", "TyrrakPicture", "UkraPicture",
                                             "HrolmarPicture"};
constexpr std::uint32_t PICTURE_LOCATION = 8;
constexpr std::int32_t CURSOR_POSITION_MODE = 0;
constexpr std::uint32_t KEY_SWAP_WEAPONS = KeyCodes::KEY_W;  // the key right of left Shift
constexpr std::uint32_t BUTTON_LEFT = 0;
constexpr float CHANNEL_MAX = 255.0f;
constexpr const char* PREVIEW_STEP_EFFECT = "ArmyPainter";
constexpr std::uint32_t PREVIEW_STEP_MASK = 256;

// The slot number comes from the script's apGetColor, so it is checked here before it indexes a
// table.
bool IsSlot(std::int32_t slot)
{
    return slot >= 0 && slot < CStateGuiArmyPainter::SLOT_COUNT;
}

// Objects are looked up by path at each use instead of being kept, because the page can go away
// independently of this state. Callers have to handle null.
QelGui::BaseObj* FindGuiObject(const char* path)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    return gui != nullptr ? gui->FindObject(path) : nullptr;
}

const char* TextOf(const TextKeyValue& value)
{
    return value.text != nullptr ? value.text : "";
}

// Packs channels from 0 to 1 into an opaque AARRGGBB value, cutting off fractions: (1.0, 0.8,
// 0.52) gives 255, 204 and 132, so 0xFFFFCC84.
std::uint32_t Argb(float red, float green, float blue)
{
    // The mask wraps and does not clamp, so channels have to stay within 0 to 1: 1.01 would give
    // 257 and end up as 1.
    const auto channel = [](float value) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(value * CHANNEL_MAX)) & 0xFFu; };
    return 0xFF000000u | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

// The image tint of the object's image part in its current state.
void TintImage(QelGui::BaseObj& object, std::uint32_t colour)
{
    auto* image = dynamic_cast<QelGui::ImageObj*>(&object);
    QelGui::ImgSubObj* part = image != nullptr ? image->GetImagePart() : nullptr;
    auto* state = part != nullptr ? dynamic_cast<QelGui::StateImgSubObj*>(part->GetCurrentState()) : nullptr;
    if (state == nullptr)
        return;
    // A state may have no middle image info yet; a default one is stored first so that there is
    // something to carry the colour. It is fetched again below because the temporary is gone by
    // then.
    if (state->GetImgInfo(QelGui::StateImgSubObj::MIDDLE) == nullptr)
        state->SetImgInfo(QelGui::StateImgSubObj::MIDDLE, QelGui::ImgInfo());
    state->GetImgInfo(QelGui::StateImgSubObj::MIDDLE)->m_colour = colour;
    part->Invalidate();
    object.InvalidateRedraw();
}

bool CallWithNumbers(CLuaManager* scripts, const char* name, std::span<const HookArgument> arguments)
{
    return scripts != nullptr && scripts->CallHook(name, nullptr, HookTest::SkipNotFunction, arguments);
}

// Queues a visibility change for nodes matched by name. The format takes the pair number, so
// "WP%d_" with pair 2 gives "WP2_", the prefix BuildPreview gives to the off-hand weapon of the
// first set. Without a render thread or a link nothing is posted.
void Post(QelRenderer::Link* link, const char* format, std::int32_t pair, bool show)
{
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    if (thread == nullptr || link == nullptr)
        return;
    char pattern[16];
    std::snprintf(pattern, sizeof(pattern), format, pair);
    thread->PostSetNodeVisibilityByName(link, pattern, show);
}
}

CStateGuiArmyPainter::CStateGuiArmyPainter(std::int32_t armyIndex) : CStateGui(KIND_ARMY_PAINTER), m_armyIndex(armyIndex)
{
}

CStateGuiArmyPainter::~CStateGuiArmyPainter()
{
    // Release normally ran; a state the machine refused still owns what its Init made.
    delete m_request;
    m_request = nullptr;
    // DestroyPreview nulls each pointer it deletes, so this pass after a normal Release deletes no
    // actor twice.
    for (UnitPreview& preview : m_previews)
        DestroyPreview(preview);
}

CLuaManager* CStateGuiArmyPainter::GetScripts() const
{
    CGameActor* game = GetGameActor();
    return game != nullptr ? game->GetServices().scripts : nullptr;
}

CGameControls* CStateGuiArmyPainter::GetControls() const
{
    CGameActor* game = GetGameActor();
    return game != nullptr ? game->GetServices().controls : nullptr;
}

// Missing services do not make it fail: without a world there is no chart texture, without data
// sheets the unit counts are 0 and no unit shows, and the result is still true.
bool CStateGuiArmyPainter::Init()
{
    CGameActor* game = GetGameActor();
    CWorld* world = game != nullptr ? game->GetServices().world : nullptr;
    QelRenderer::TextureDesc chart;
    chart.SetPath(CHART_TEXTURE);
    chart.SetName("DIFFUSE");
    QelRenderer::Bucket* bucket = world != nullptr ? world->GetBucket() : nullptr;
    m_chart = bucket != nullptr ? bucket->GetTexture(chart) : nullptr;

    m_request = new QelRenderer::TexelRequest();
    m_request->colour[0] = m_request->colour[1] = m_request->colour[2] = 1.0f;

    if (CLuaManager* scripts = GetScripts())
        scripts->LoadFile(SCRIPT, false);  // a failure is in the script log; the screen goes on without its page

    // m_bodyDesc is a template used for each body. BuildPreview renews its model paths and paint
    // colours and relies on the position, kind and painter flag set here.
    m_previewPosition = {0.2f, 0.4f, 0.84f};
    m_bodyDesc.position = Math::FixedVector3::FromLocal({m_previewPosition[0], m_previewPosition[1], m_previewPosition[2]});
    std::copy(std::begin(DEFAULT_COLOURS), std::end(DEFAULT_COLOURS), m_slots.begin());
    m_bodyDesc.kind = MotionActorDesc::KIND_MODEL;
    m_bodyDesc.armyPainter = 1;
    // Has to agree with BuildPreview, which attaches the weapons of the first set as shown and
    // those of the second as not shown.
    m_weaponSet = 1;

    CDataSheetManager* sheets = game != nullptr ? game->GetServices().sheets : nullptr;
    // The sizes of all armies are needed, not just that of the chosen one, because GetPreviewIndex
    // adds them up to place a unit in m_previews. A warband that cannot be loaded counts 0.
    for (std::int32_t army = 0; army < ARMY_COUNT; ++army)
    {
        const DataSheet_WarBand* warband =
            sheets != nullptr ? sheets->GetDataSheet<DataSheet_WarBand>(WARBANDS[army]) : nullptr;
        m_unitCounts[static_cast<std::size_t>(army)] =
            warband != nullptr ? static_cast<std::int32_t>(warband->m_units.Count()) : 0;
    }
    TintSwatches();
    // Comes after the colours, the body template and the unit counts, since it builds the first
    // preview from all three.
    ChangeArmy(m_armyIndex);
    m_readsSent = 0;
    m_readsDone = 0;
    return true;
}

void CStateGuiArmyPainter::Release()
{
    delete m_request;  // a read still on its way is freed behind it
    m_request = nullptr;
    m_chart = nullptr;  // the bucket's
    // Set by Enter only when the button accepted the functor, so nothing is removed that was not
    // added.
    if (m_chartCallback != nullptr)
    {
        // The chart may outlive the screen (its page is the game state's to destroy): it must not keep a callback
        // that is about to go.
        if (QelGui::BaseObj* button = FindGuiObject(CHART_BUTTON))
        {
            if (auto* callbacks = button->FindEvent(QelGui::BaseObj::BUTTON_PRESSED_EVENT))
                callbacks->Remove(m_chartCallback);
        }
        m_chartCallback = nullptr;
    }
    CStateGui::Release();
    // Only points at the body of one of the previews, which the loop below deletes; it is cleared
    // and not deleted itself.
    m_body = nullptr;
    for (UnitPreview& preview : m_previews)
        DestroyPreview(preview);
}

void CStateGuiArmyPainter::DestroyPreview(UnitPreview& preview)
{
    for (CGameMotionActor** actor : {&preview.body, &preview.primaryMain, &preview.primaryOffHand,
                                     &preview.secondaryMain, &preview.secondaryOffHand})
    {
        CGameMotionActor::Delete(*actor);
        *actor = nullptr;
    }
    // The controls came from the body's PlayAnimation, so they are forgotten together with the
    // body.
    preview.controlSet1 = nullptr;
    preview.controlSet2 = nullptr;
}

void CStateGuiArmyPainter::Enter(CState*)
{
    // Remembered so that Exit removes the listener from the same object it was added to.
    m_controls = GetControls();
    m_layer = LISTENER_LAYER;
    if (m_controls != nullptr)
        m_controls->AddListener(this);
    auto* functor = new QelGui::EventCallbackFunctorMember<CStateGuiArmyPainter>(
        &CStateGuiArmyPainter::OnColourPickerPressed, this);
    auto* handle = new QelGui::EventCallbackHandle(functor);
    QelGui::BaseObj* button = FindGuiObject(CHART_BUTTON);
    // Stays false when the page has no chart button, for instance because the script did not load.
    // The state then runs without press events, though OnMouseMoved remains connected.
    const bool subscribed = button != nullptr && button->SubscribeEvent(QelGui::BaseObj::BUTTON_PRESSED_EVENT, functor);
    // When the state cannot keep the handle, the button has to let go of the functor before the
    // handle is deleted; otherwise a later press could still call it.
    if (!AddCallback(handle))
    {
        if (subscribed)
            button->FindEvent(QelGui::BaseObj::BUTTON_PRESSED_EVENT)->Remove(functor);
        delete handle;
        return;
    }
    if (subscribed)
        m_chartCallback = functor;
}

// Ends just the listening. The chart button's subscription lasts until Release.
void CStateGuiArmyPainter::Exit(CState*)
{
    if (m_controls != nullptr)
        m_controls->RemoveListener(this);
    m_controls = nullptr;
}

// The order of the requests matters: army before unit, colours before the reset hook, and the
// weapon animation after any change of body, so that it works on the unit now shown.
bool CStateGuiArmyPainter::Step(const Common::Dt&)
{
    CLuaManager* scripts = GetScripts();
    // The three readers begin with zero or an empty text, and that is what they return when there
    // is no script manager. A slot read that way is 0, which is a valid slot.
    const auto readInt = [scripts](const char* name)
    {
        std::int32_t value = 0;
        if (scripts != nullptr)
            scripts->GetGlobalInt(name, value);
        return value;
    };
    const auto readFloat = [scripts](const char* name)
    {
        float value = 0.0f;
        if (scripts != nullptr)
            scripts->GetGlobalFloat(name, value);
        return value;
    };
    const auto readText = [scripts](const char* name)
    {
        std::string value;
        if (scripts != nullptr)
            scripts->GetGlobalString(name, value);
        return value;
    };

    const bool changeArmy = FlowScripts::ReadBool(scripts, "bChangeArmy");
    if (changeArmy)
        ChangeArmy(readInt("apArmySelected"));
    const bool changeUnits = FlowScripts::ReadBool(scripts, "bChangeUnits");
    // ChangeArmy already shows unit 0, so a unit choice arriving in the same step is dropped and
    // not applied to the new list.
    if (changeUnits && !changeArmy)
        ChangeUnit(readInt("apUnitSelected"));
    const bool random = FlowScripts::ReadBool(scripts, "bNeedRandomAll");
    if (random)
        DrawRandomColours();
    const bool getInfo = FlowScripts::ReadBool(scripts, "bGetInfoColor");
    // Asking for a slot's colour also stores it in m_held. That is the colour bResetColor brings
    // back after the player has tried others.
    if (getInfo)
    {
        const std::int32_t slot = readInt("apGetColor");
        ReportSlotColour(slot);
        HoldSlotColour(slot);
    }
    const bool send = FlowScripts::ReadBool(scripts, "bColorToSend");
    if (send)
    {
        // The script works with 0 to 255 and the materials with 0 to 1: 51 becomes 0.2.
        const Colour colour{readFloat("ColorRToSend") / CHANNEL_MAX, readFloat("ColorGToSend") / CHANNEL_MAX,
                            readFloat("ColorBToSend") / CHANNEL_MAX};
        const std::int32_t slot = readInt("apGetColor");
        if (IsSlot(slot))
            SetSlotColour(colour, slot);
        SetSwatchColour(slot, colour[0], colour[1], colour[2]);
    }
    if (FlowScripts::ReadBool(scripts, "bResetColor"))
    {
        const std::int32_t slot = readInt("apGetColor");
        // The held colour goes to the slot selected now, whichever slot it was read from. m_held
        // itself is unchanged, so the same reset can be asked for again.
        const Colour held = m_held;
        if (IsSlot(slot))
            SetSlotColour(held, slot);
        SetSwatchColour(slot, held[0], held[1], held[2]);
        ReportHeldColour();
        FlowScripts::SetGlobalBool(scripts, "bResetColor", false);
    }
    if (FlowScripts::ReadBool(scripts, "bSwapWeapon"))
    {
        // Cleared before the swap so that one request swaps once; left set, the sets would change
        // at each step.
        FlowScripts::SetGlobalBool(scripts, "bSwapWeapon", false);
        SwapWeaponSet();
    }
    // Kept for OnMouseMoved, which runs outside Step and ignores the mouse while this is false.
    m_pickerHovered = FlowScripts::ReadBool(scripts, "bIsOnColorPicker");
    // One hook call answers all five requests of the step together. If it fails, Step ends here
    // with false, and the weapon animation, the save and the load are not reached.
    if ((changeUnits || changeArmy || getInfo || send || random) &&
        !FlowScripts::CallHook(scripts, "ResetBoolArmyPainter"))
        return false;
    AnimateWeaponSet();
    if (FlowScripts::ReadBool(scripts, "bSave"))
    {
        const std::string name = readText("szSchemeName");
        // With an empty name the flag stays set, so the save waits for a later step in which the
        // script has filled in szSchemeName.
        if (!name.empty())
        {
            FlowScripts::SetGlobalBool(scripts, "bSave", false);
            FlowScripts::SetGlobalText(scripts, "szSchemeName", "");
            SaveScheme(name);
            FlowScripts::CallHook(scripts, "UpdateSchemeList");
        }
    }
    if (FlowScripts::ReadBool(scripts, "bLoad"))
    {
        const std::string name = readText("szSchemeName");
        // Waits for a name in the same way as the save, with bLoad still set.
        if (!name.empty())
        {
            FlowScripts::SetGlobalBool(scripts, "bLoad", false);
            FlowScripts::SetGlobalText(scripts, "szSchemeName", "");
            LoadScheme(name);
        }
    }
    return true;
}

// Draws dark and light colours in turn, which gives each pair of slots a contrast: slot 2 takes
// its channels from the range 0 to 128, slot 3 from 128 to 255, each divided by 255.
void CStateGuiArmyPainter::DrawRandomColours()
{
    for (std::int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const bool light = slot % 2 == 1;
        for (float& channel : m_slots[static_cast<std::size_t>(slot)])
            channel = static_cast<float>(light ? RandomRange(128, 255) : RandomRange(0, 128)) / CHANNEL_MAX;
    }
    ApplyPaint(m_previewIndex);
    TintSwatches();
    for (std::int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        SetSlotColour(m_slots[static_cast<std::size_t>(slot)], slot);
    const QelRenderer::Material* material = GetPaintMaterial();
    // One report for each parameter, in slot order. The value starts black each time, so a missing
    // material reports 0, 0, 0 and not the colour of the parameter before.
    for (const char* parameter : PAINT_PARAMETERS)
    {
        Colour value{};
        ReadMaterialParameter(material, parameter, value);
        CallReportHook(value);
    }
}

// Moves the shown body through stages spread over several steps. On a new body the first step
// starts the relax animations of both weapon sets, the next switches the weapon nodes and shows
// the body, and the one after that cross-fades the animations. A later swap begins at the node
// switch.
void CStateGuiArmyPainter::AnimateWeaponSet()
{
    if (m_previewIndex < 0 || m_previewIndex >= PREVIEW_COUNT || m_body == nullptr)
        return;
    UnitPreview& preview = m_previews[static_cast<std::size_t>(m_previewIndex)];
    // The stored controls and flags belong to the preview's own body and must not drive another
    // one.
    if (preview.body != m_body)
        return;
    // A set without a main weapon has no relax animation: it counts as started.
    const bool set1Started = preview.controlSet1 != nullptr || preview.relaxSet1 == 0;
    const bool set2Started = preview.controlSet2 != nullptr || preview.relaxSet2 == 0;
    if (!set1Started || !set2Started)
    {
        // If PlayAnimation returns null, the set still counts as not started. The next step tries
        // again, and neither the node switch nor the fade happens until both sets are ready.
        if (!set1Started)
            preview.controlSet1 = m_body->PlayAnimation(false, static_cast<std::int32_t>(preview.relaxSet1), true,
                                                        RELAX_EASE_S, 1.0f);
        if (!set2Started)
            preview.controlSet2 = m_body->PlayAnimation(false, static_cast<std::int32_t>(preview.relaxSet2), true,
                                                        RELAX_EASE_S, 1.0f);
        // Makes the next step apply the current set's nodes and show the body, which BuildPreview
        // left hidden.
        m_swapPending = true;
        return;
    }
    // Set by the node switch of an earlier step. With set 2 chosen, controlSet2 fades in and
    // controlSet1 fades out; a set without a relax animation has no control and is passed over.
    if (preview.fadePending)
    {
        Havok::DefaultAnimationControl* in = m_weaponSet == 1 ? preview.controlSet1 : preview.controlSet2;
        Havok::DefaultAnimationControl* out = m_weaponSet == 1 ? preview.controlSet2 : preview.controlSet1;
        if (in != nullptr)
            Havok::StartAnimFadeIn(in->Ease(), SET_FADE_S);
        if (out != nullptr)
            Havok::StartAnimFadeOut(out->Ease(), SET_FADE_S);
        preview.fadePending = false;
    }
    if (!m_swapPending)
        return;
    QelRenderer::Link* link = m_body->GetLink();
    // WP is the first set and WS the second. With m_weaponSet 1, "WS1_" and "WS2_" are hidden and
    // "WP1_" and "WP2_" shown, the number standing for main hand or off hand.
    const char* hidden = m_weaponSet == 1 ? "WS%d_" : "WP%d_";
    const char* shown = m_weaponSet == 1 ? "WP%d_" : "WS%d_";
    Post(link, hidden, 1, false);
    Post(link, hidden, 2, false);
    Post(link, shown, 1, true);
    Post(link, shown, 2, true);
    preview.fadePending = true;
    // The armour nodes do not depend on the weapon set, so they are set once for each body. The
    // flag is raised before the table is looked for, so a model without a table is not asked again
    // at the next swap.
    if (!preview.nodeListApplied)
    {
        preview.nodeListApplied = true;
        const std::optional<ArmourNodeTable> table = link != nullptr ? GetArmourNodeTable(*link) : std::nullopt;
        QelRenderer::RenderThread* thread = CurrentRenderThread();
        if (table && thread != nullptr)
        {
            // Capped at the number of levels the model has, so that a model with fewer levels than
            // ARMOUR_LEVEL is not asked for one beyond its table.
            const std::int32_t level = std::min(ARMOUR_LEVEL, table->GetLevelCount());
            for (std::int32_t part = 0; part < table->GetPartCount(); ++part)
            {
                if (const std::optional<ArmourNodeEntry> entry = CActorUnit::GetArmourVariantEntry(level, *table, part))
                    thread->PostSetNodeVisibility(link, entry->node, entry->visible);
            }
        }
    }
    m_swapPending = false;
    // Comes last so that the changes to weapon and armour nodes are posted before the body is
    // shown.
    if (link != nullptr)
        link->Show();
}

// Finishes the pick begun by StartRead. While a read is on its way it polls once per call and
// returns early until the colour is ready; then it moves the cursor and gives the colour to the
// selected slot, its swatch, the body and the script.
bool CStateGuiArmyPainter::Update(const Common::Dt&)
{
    if (!IsReadOutstanding() || m_request == nullptr)
        return true;
    CLuaManager* scripts = GetScripts();
    std::int32_t slot = 0;
    if (scripts != nullptr)
        scripts->GetGlobalInt("apGetColor", slot);
    ReportSlotColour(slot);
    QelRenderer::RenderThread::PollTexelRead(*m_request);
    if (m_request->colourReady == 0)
        return true;
    ++m_readsDone;
    // The same request object serves each read. With the flag left set, the next read would seem
    // finished at once and deliver the old colour.
    m_request->colourReady = 0;
    m_request->lastX = -1;  // the same texel may be read again
    m_request->lastY = -1;
    const Colour picked{m_request->colour[0], m_request->colour[1], m_request->colour[2]};
    if (QelGui::BaseObj* cursor = FindGuiObject(CURSOR))
    {
        const QelGui::UDim2& size = cursor->m_size;
        // Places the cursor at the pointer, moved back by two thirds of its own scale on both
        // axes: a width scale of 0.03 gives a shift of -0.02.
        cursor->SetPosition(QelGui::UDim2{-size.xScale / 1.5f, static_cast<float>(m_pointerX), -size.yScale / 1.5f,
                                          static_cast<float>(m_pointerY)},
                            CURSOR_POSITION_MODE);
        cursor->m_visible = true;
        cursor->InvalidateRedraw();
    }
    slot = 0;
    if (scripts != nullptr)
        scripts->GetGlobalInt("apGetColor", slot);
    SetSwatchColour(slot, picked[0], picked[1], picked[2]);
    if (IsSlot(slot))
        SetSlotColour(picked, slot);
    // Choosing the current unit again paints all slots on its body. If no body could be made for
    // it earlier, this is another attempt at building one.
    ChangeUnit(m_unitIndex);
    // The reports above read the body's material, which takes the new colour only once the render thread has run
    // the paint: the boxes would keep the slot's colour from before this pick. They show the pick itself.
    if (IsSlot(slot))
        CallReportHook(picked);
    return true;
}

bool CStateGuiArmyPainter::OnKeyPressed(const CKeyEvent& event)
{
    if (event.m_keyCode == KEY_SWAP_WEAPONS)
        SwapWeaponSet();
    return true;
}

// Lets the player drag over the chart with the left button held. The position is stored even while
// the button is up, because Update places the cursor from it.
bool CStateGuiArmyPainter::OnMouseMoved(const CMouseEvent& event)
{
    if (!m_pickerHovered || event.m_state == nullptr)
        return false;
    m_pointerX = event.m_state->m_axes[CMouseState::AXIS_X].m_absolute;
    m_pointerY = event.m_state->m_axes[CMouseState::AXIS_Y].m_absolute;
    if ((event.m_state->m_buttons & (1 << BUTTON_LEFT)) == 0)
        return false;
    // One read at a time: moves arriving before the result are dropped, so a drag picks colours as
    // fast as the reads come back.
    if (IsReadOutstanding())
        return true;
    if (QelGui::BaseObj* chart = FindGuiObject(CHART_BUTTON))
        StartRead(*chart, static_cast<float>(m_pointerX), static_cast<float>(m_pointerY));
    return true;
}

// Takes the position from the event's own pointer, or 0, 0 if it has none. The result is true for
// a pointer event even when no read starts; any other kind of event gives false.
bool CStateGuiArmyPainter::OnColourPickerPressed(QelGui::EventArgs& args)
{
    auto* pointer = dynamic_cast<QelGui::PointerEventArgs*>(&args);
    if (pointer == nullptr)
        return false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (pointer->m_pointer != nullptr)
        pointer->m_pointer->GetIntPosition(x, y);
    if (pointer->m_object == nullptr || IsReadOutstanding())
        return true;
    StartRead(*pointer->m_object, static_cast<float>(x), static_cast<float>(y));
    return true;
}

// Turns a pointer position in pixels into texture coordinates on the chart and asks the render
// thread for that texel.
void CStateGuiArmyPainter::StartRead(QelGui::BaseObj& chart, float pointerX, float pointerY)
{
    if (IsReadOutstanding() || m_request == nullptr)
        return;
    const QelGui::Vector2 position = chart.GetPixelPosition();
    const QelGui::Vector2 size = chart.GetPixelSize();
    // Relative to the chart's own corner and size: a chart at x 100 and 200 pixels wide gives u
    // 0.25 for a pointer at 150.
    const float u = (pointerX - position.x) / size.x;
    const float v = (pointerY - position.y) / size.y;
    CGameActor* game = GetGameActor();
    CWorld* world = game != nullptr ? game->GetServices().world : nullptr;
    if (CGround* ground = world != nullptr ? world->GetGround() : nullptr)
        ground->UpdateLoading();
    // A read is counted only if the thread accepts it, because Update counts one finished read for
    // each one sent. Counting a refused read would leave the two numbers unequal with no result to
    // come.
    QelRenderer::RenderThread* thread = CurrentRenderThread();
    // The thread refuses u or v outside [0, 1) (NaN of an empty chart included) and a texture not loaded yet.
    if (thread != nullptr && thread->RequestTexelRead(*m_request, m_chart, u, v))
        ++m_readsSent;
}

// Just records the wish; AnimateWeaponSet carries it out in Step. The flag is flipped and not set,
// so with no swap pending, two calls before the next step take the set from 1 to 2 and back to 1
// and leave nothing to do.
void CStateGuiArmyPainter::SwapWeaponSet()
{
    m_weaponSet = m_weaponSet == 1 ? 2 : 1;
    m_swapPending = !m_swapPending;
}

// An index other than 1, 2 or 3 falls back to the Veskars' warband, while m_armyIndex keeps the
// number as given.
void CStateGuiArmyPainter::ChangeArmy(std::int32_t index)
{
    m_armyIndex = index;
    const char* file = WARBANDS[VESKARS];
    if (index == 1)
        file = WARBANDS[TYRRAKS];
    else if (index == 2)
        file = WARBANDS[HROLMARS];
    else if (index == 3)
        file = WARBANDS[UKRAS];
    CGameActor* game = GetGameActor();
    CDataSheetManager* sheets = game != nullptr ? game->GetServices().sheets : nullptr;
    m_warband = sheets != nullptr ? sheets->GetDataSheet<DataSheet_WarBand>(file) : nullptr;
    if (m_warband == nullptr)
        Common::DebugPrint("CStateGuiArmyPainter: the warband \"%s\" cannot be loaded; no unit shows\n", file);
    // Also needed when the warband is missing: the list is then emptied, and ChangeUnit hides the
    // body of the former army.
    FillUnitList();
    ChangeUnit(0);
}

void CStateGuiArmyPainter::FillUnitList()
{
    auto* list = dynamic_cast<QelGui::ListboxObj*>(FindGuiObject(UNIT_LIST));
    if (list == nullptr)
        return;
    list->Clear();
    if (m_warband == nullptr)
        return;
    for (std::uint32_t i = 0; i < m_warband->m_units.Count(); ++i)
    {
        const DataSheet_Unit* unit = m_warband->m_units.At(i);
        // Added at the end for each unit, even for a null one, which gets an empty text. Rows
        // therefore follow the order of the warband's units.
        QelGui::ItemListboxObj* item = list->AddItem(static_cast<std::int32_t>(list->GetItemCount()));
        auto* label = item != nullptr ? dynamic_cast<QelGui::LabelObj*>(item->FindChild("Label")) : nullptr;
        QelGui::TextSubObj* text = label != nullptr ? label->GetTextPart() : nullptr;
        if (text == nullptr)
            continue;
        if (text->IsWordWrap())
            text->SetWordWrap(false);
        label->SetText(unit != nullptr ? TextOf(unit->m_name) : "");
        label->SetFont(UNIT_FONT);
        // The text state's colour: the part takes it again at every layout.
        if (auto* state = dynamic_cast<QelGui::StateTextSubObj*>(text->GetCurrentState()))
            state->m_colour = i == 0 ? FIRST_UNIT_COLOUR : OTHER_UNIT_COLOUR;
        if (text->GetVerticalAlignment() != QelGui::TextSubObj::V_CENTER)
            text->SetVerticalAlignment(QelGui::TextSubObj::V_CENTER);
        text->Invalidate();
    }
}

// Lays the units of all factions end to end in m_previews, in faction order and not in the order
// of WARBANDS. With 5 Veskars, 6 Tyrraks and 4 Ukras, unit 2 of faction 4 gets 5 + 6 + 4 + 2 = 17.
// An unknown faction gives -1, for which ChangeUnit shows no unit.
std::int32_t CStateGuiArmyPainter::GetPreviewIndex(std::int32_t faction, std::int32_t index) const
{
    switch (faction)
    {
    case 1:
        return index;
    case 2:
        return m_unitCounts[VESKARS] + index;
    case 3:
        return m_unitCounts[VESKARS] + m_unitCounts[TYRRAKS] + index;
    case 4:
        return m_unitCounts[VESKARS] + m_unitCounts[TYRRAKS] + m_unitCounts[UKRAS] + index;
    default:
        return -1;
    }
}

// Makes one unit the shown one: the former body is hidden, and the new one is taken from
// m_previews or built there. It also serves to repaint the current unit, so the same index may
// come twice.
void CStateGuiArmyPainter::ChangeUnit(std::int32_t index)
{
    const std::int32_t count = m_warband != nullptr ? static_cast<std::int32_t>(m_warband->m_units.Count()) : 0;
    // Unit 9 of an army of 6 becomes 5. The inner max keeps the upper bound at 0 for an empty
    // army, since std::clamp must not get an upper bound below the lower one.
    index = std::clamp(index, 0, std::max(count - 1, 0));
    m_unitIndex = index;
    const DataSheet_Unit* unit = count > 0 ? m_warband->m_units.At(static_cast<std::uint32_t>(index)) : nullptr;
    const std::int32_t previewIndex = m_warband != nullptr ? GetPreviewIndex(m_warband->m_race, index) : -1;
    m_unit = unit;
    if (unit == nullptr || previewIndex < 0 || previewIndex >= PREVIEW_COUNT)
    {
        if (unit != nullptr)
            Common::DebugPrint("CStateGuiArmyPainter: unit %d of faction %d has no preview entry (%d); none shows\n",
                               index, m_warband->m_race, previewIndex);
        if (m_body != nullptr && m_body->GetLink() != nullptr)
            m_body->GetLink()->Hide();
        // The body stays in its preview and can be shown again later; only the pointer to the
        // shown one is dropped.
        m_body = nullptr;
        m_previewIndex = -1;
        return;
    }
    m_previewIndex = previewIndex;
    UnitPreview& preview = m_previews[static_cast<std::size_t>(previewIndex)];
    // A body chosen again is not hidden first, so repainting the current unit does not make it
    // vanish.
    if (m_body != nullptr && m_body != preview.body && m_body->GetLink() != nullptr)
        m_body->GetLink()->Hide();
    if (preview.body != nullptr)
    {
        // The colours may have changed while this body was out of sight, as SetSlotColour paints
        // only the shown one.
        ApplyPaint(previewIndex);
        m_body = preview.body;
        if (m_body->GetLink() != nullptr)
            m_body->GetLink()->Show();
    }
    else
        BuildPreview(preview, *unit);
    ShowUnitInfo();
}

void CStateGuiArmyPainter::BuildPreview(UnitPreview& preview, const DataSheet_Unit& unit)
{
    BuildModelPaths(m_bodyDesc, unit.m_model.get(), true, false);
    // A body that has not loaded yet takes its first colours from here.
    for (std::size_t slot = 0; slot < MotionActorDesc::PAINT_COLOURS; ++slot)
        std::copy(m_slots[slot].begin(), m_slots[slot].end(), m_bodyDesc.paintColours[slot]);
    preview.body = CGameMotionActor::Create(m_bodyDesc);
    m_body = preview.body;
    if (preview.body == nullptr)
    {
        Common::DebugPrint("CStateGuiArmyPainter: no body can be made of \"%s\"\n", m_bodyDesc.modelPath);
        return;
    }
    if (QelRenderer::Link* link = preview.body->GetLink())
    {
        link->SetScale(BODY_SCALE);
        link->Hide();
        link->SetPosition(m_bodyDesc.position);
    }
    CGameMotionActor::UpdateRenderStep(PREVIEW_STEP_EFFECT, preview.body, 0, PREVIEW_STEP_MASK);
    ApplyPaint(m_previewIndex);

    // The two sets' main weapons: their type names give the relax animations; a missing or unknown weapon none.
    const DataSheet_Weapon* mains[2] = {unit.m_firstSlotPrimary, unit.m_secondSlotPrimary};
    std::uint32_t* relax[2] = {&preview.relaxSet1, &preview.relaxSet2};
    for (int set = 0; set < 2; ++set)
    {
        // The animation is identified by a checksum built from "Relax_" and the weapon type's
        // name. 0 stands for none, and AnimateWeaponSet then treats the set as already started and
        // does not wait for it.
        const char* type = mains[set] != nullptr ? CActorWeaponSlot::GetAnimationSet(mains[set]->m_weaponType) : nullptr;
        *relax[set] = type != nullptr ? Crc32Strings("Relax_", type, 0) : 0;
    }

    // One row per hand and set. The actor member points at the preview's own field, so the created
    // weapon lands where DestroyPreview will find it.
    struct Weapon
    {
        const DataSheet_Weapon* record;
        bool offHand;
        const char* prefix;
        bool shown;
        CGameMotionActor** actor;
    };
    const Weapon weapons[] = {
        {unit.m_firstSlotPrimary, false, "WP1_", true, &preview.primaryMain},
        {unit.m_firstSlotSecondary, true, "WP2_", true, &preview.primaryOffHand},
        {unit.m_secondSlotPrimary, false, "WS1_", false, &preview.secondaryMain},
        {unit.m_secondSlotSecondary, true, "WS2_", false, &preview.secondaryOffHand},
    };
    for (const Weapon& weapon : weapons)
    {
        if (weapon.record == nullptr)
        {
            // An empty off hand is normal and passes silently; a set without a main weapon is
            // worth a log line.
            if (!weapon.offHand)
                Common::DebugPrint("CStateGuiArmyPainter: \"%s\" has no %s weapon; that set shows none\n",
                                   m_bodyDesc.modelPath, weapon.prefix);
            continue;
        }
        const char* bone = CActorWeaponSlot::GetWeaponBone(weapon.record->m_weaponType, weapon.offHand);
        if (bone == nullptr)
        {
            Common::DebugPrint("CStateGuiArmyPainter: weapon type %d of %s is unknown; that weapon shows none\n",
                               weapon.record->m_weaponType, weapon.prefix);
            continue;
        }
        MotionActorDesc desc;
        desc.kind = MotionActorDesc::KIND_MODEL;
        desc.attachToParent = 1;
        BuildModelPaths(desc, weapon.record->m_model.get(), false, false);
        // Weapons hang on the body, which is why a failed body has to end the method before this
        // loop. The prefix set below is what lets the node switch address each weapon by name.
        desc.parent = preview.body;
        CopyActorText(desc.boneName, sizeof(desc.boneName), bone);
        desc.hasPrefix = 1;
        CopyActorText(desc.prefix, sizeof(desc.prefix), weapon.prefix);
        desc.attachOption = weapon.shown ? 1 : 0;
        *weapon.actor = CGameMotionActor::Create(desc);
    }
}

void CStateGuiArmyPainter::ShowUnitInfo()
{
    const std::int32_t faction = m_warband != nullptr ? m_warband->m_race : 0;
    if (auto* icon = dynamic_cast<QelGui::ImageObj*>(FindGuiObject(FACTION_ICON)); icon != nullptr && m_unit != nullptr)
    {
        // PICTURE_IMAGESETS has entries for factions 1 to 4 and null at 0; with any other number
        // the icon is left as it is.
        if (faction >= 1 && faction <= 4)
            icon->SetImage(PICTURE_IMAGESETS[faction], m_unit->m_avatar.get(), PICTURE_LOCATION);
    }
    if (auto* label = dynamic_cast<QelGui::LabelObj*>(FindGuiObject(UNIT_NAME)); label != nullptr && m_unit != nullptr)
        label->SetText(TextOf(m_unit->m_name));
}

// Takes a preview index and does not use m_body, because ChangeUnit calls it before m_body has
// moved to the new body.
void CStateGuiArmyPainter::ApplyPaint(std::int32_t previewIndex)
{
    if (previewIndex < 0 || previewIndex >= PREVIEW_COUNT)
        return;
    CGameMotionActor* body = m_previews[static_cast<std::size_t>(previewIndex)].body;
    if (body == nullptr)
        return;
    for (std::int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const Colour& colour = m_slots[static_cast<std::size_t>(slot)];
        SetActorMaterialFloat3(PAINT_PARAMETERS[slot], body, colour[0], colour[1], colour[2]);
    }
}

// The slot is stored even when no body is shown. A body shown later gets the colour through
// ApplyPaint or, if newly built, through its paintColours.
void CStateGuiArmyPainter::SetSlotColour(const Colour& colour, std::int32_t slot)
{
    if (!IsSlot(slot))
        return;
    m_slots[static_cast<std::size_t>(slot)] = colour;
    if (m_body != nullptr)
        SetActorMaterialFloat3(PAINT_PARAMETERS[slot], m_body, colour[0], colour[1], colour[2]);
}

// Touches just the page, not m_slots. It checks the slot itself, so callers can pass the script's
// number as it came.
void CStateGuiArmyPainter::SetSwatchColour(std::int32_t slot, float red, float green, float blue)
{
    if (!IsSlot(slot))
        return;
    if (QelGui::BaseObj* swatch = FindGuiObject(SWATCHES[slot]))
        TintImage(*swatch, Argb(red, green, blue));
}

void CStateGuiArmyPainter::TintSwatches()
{
    for (std::int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        const Colour& colour = m_slots[static_cast<std::size_t>(slot)];
        SetSwatchColour(slot, colour[0], colour[1], colour[2]);
    }
}

QelRenderer::Material* CStateGuiArmyPainter::GetPaintMaterial() const
{
    return m_body != nullptr ? m_body->GetMaterial() : nullptr;
}

// m_held keeps its former colour when the slot is invalid or the material cannot be read.
void CStateGuiArmyPainter::HoldSlotColour(std::int32_t slot)
{
    if (IsSlot(slot))
        ReadMaterialParameter(GetPaintMaterial(), PAINT_PARAMETERS[slot], m_held);
}

// Reports what the material holds, not m_slots. An invalid slot reports NO_SLOT_VALUE in each
// channel, whereas a valid slot whose material cannot be read reports black.
void CStateGuiArmyPainter::ReportSlotColour(std::int32_t slot)
{
    Colour value{NO_SLOT_VALUE, NO_SLOT_VALUE, NO_SLOT_VALUE};
    if (IsSlot(slot))
    {
        value = {};
        ReadMaterialParameter(GetPaintMaterial(), PAINT_PARAMETERS[slot], value);
    }
    CallReportHook(value);
}

void CStateGuiArmyPainter::ReportHeldColour()
{
    CallReportHook(m_held);
}

// Converts to whole numbers from 0 to 255, cutting off the fraction: 0.585 becomes 149.
void CStateGuiArmyPainter::CallReportHook(const Colour& colour)
{
    const HookArgument arguments[] = {
        HookArgument::Number(static_cast<double>(static_cast<std::int32_t>(colour[0] * CHANNEL_MAX))),
        HookArgument::Number(static_cast<double>(static_cast<std::int32_t>(colour[1] * CHANNEL_MAX))),
        HookArgument::Number(static_cast<double>(static_cast<std::int32_t>(colour[2] * CHANNEL_MAX))),
    };
    CallWithNumbers(GetScripts(), "RecupInfoColor", arguments);
}

// The destination changes only if the parameter was read. Callers rely on this by putting their
// fallback there first, black in the reports and the former colour in HoldSlotColour.
void CStateGuiArmyPainter::ReadMaterialParameter(const QelRenderer::Material* material, const char* name,
                                                 Colour& destination)
{
    if (material == nullptr)
        return;
    Colour read{};
    // A parameter declared wider than three floats gives its first three only.
    if (material->GetParameter(name, read.data(), 1, 0, sizeof(read)) > 0)
        destination = read;
}

// Saves the colours of the shown body's material and not m_slots, so without a loaded body there
// is nothing to save.
void CStateGuiArmyPainter::SaveScheme(const std::string& name)
{
    QelRenderer::Material* material = GetPaintMaterial();
    if (material == nullptr || material->GetBlock().GetLayout() == nullptr)
    {
        // Colours never read must not replace the player's file.
        Common::DebugPrint("CStateGuiArmyPainter: no painted body to save \"%s\" from; nothing written\n",
                           name.c_str());
        return;
    }
    CSaveManager::ArmyChannels channels{};
    for (std::int32_t slot = 0; slot < SLOT_COUNT; ++slot)
    {
        Colour value{};
        ReadMaterialParameter(material, PAINT_PARAMETERS[slot], value);
        // Three channels per slot, one slot after the other: the green of slot 2 is at 2 * 3 + 1 =
        // 7. LoadScheme reads the same layout.
        std::copy(value.begin(), value.end(), channels.begin() + slot * 3);
    }
    CGameActor* game = GetGameActor();
    if (CSaveManager* saves = game != nullptr ? game->GetServices().saves : nullptr)
        saves->SaveArmyPainterColors(name, channels);
}

void CStateGuiArmyPainter::LoadScheme(const std::string& name)
{
    // Filled with the present colours first, so channels the load does not write keep their value.
    CSaveManager::ArmyChannels channels{};
    for (std::int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        std::copy(m_slots[static_cast<std::size_t>(slot)].begin(), m_slots[static_cast<std::size_t>(slot)].end(),
                  channels.begin() + slot * 3);
    CGameActor* game = GetGameActor();
    CSaveManager* saves = game != nullptr ? game->GetServices().saves : nullptr;
    // When the load fails, m_slots, the material and the swatches stay as they were; the reports
    // at the end are still sent.
    if (saves != nullptr && saves->LoadArmyPainterColors(name, channels))
    {
        QelRenderer::Material* material = GetPaintMaterial();
        for (std::int32_t slot = 0; slot < SLOT_COUNT; ++slot)
        {
            Colour& colour = m_slots[static_cast<std::size_t>(slot)];
            std::copy(channels.begin() + slot * 3, channels.begin() + slot * 3 + 3, colour.begin());
            // The slots take the loaded colours in any case. The material gets them here only if
            // its parameter block has a layout; a body without one can receive them from a later
            // ApplyPaint.
            if (material != nullptr && material->GetBlock().GetLayout() != nullptr)
            {
                // Writes straight into the material's block, unlike SetSlotColour, so the material
                // has to be marked as changed afterwards.
                material->GetBlock().SetParameter(PAINT_PARAMETERS[slot], colour.data(), 1, 0, sizeof(colour));
                material->MarkChanged();
            }
        }
        TintSwatches();
    }
    for (std::int32_t i = 0; i < SLOT_COUNT; ++i)
        ReportHeldColour();
}
