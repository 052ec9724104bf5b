#pragma once  // Src/Game/Rendering/CGui3D.h
#include <cstdint>

#include "Common/Math/FixedVector3.h"

namespace QelGui
{
class Font;
}
namespace QelRenderer
{
class Geometry;
class Link;
class Material;
class Property;
class TextureHolder;
}
class IOverlayTarget;

// A small GUI element drawn in the world above a unit: one Link of the world's octree with one draw entry whose
// effect ("GuiText3D", "GuiIcon3D", "GuiPanel3D") turns a model-space mesh into a camera-facing overlay at the
// Link's position. Made and used while a world with its octree and a running renderer owner exist; without them
// the element stays empty and does nothing. Main thread; the Link moves through queued commands, textures and
// parameters reach the render thread through posted work or the material's parameter block.
class CGui3D
{
public:
    CGui3D() = default;
    // Destroys the Link through its octree; the geometry belongs to the world's bucket and is only forgotten.
    virtual ~CGui3D();
    CGui3D(const CGui3D&) = delete;
    CGui3D& operator=(const CGui3D&) = delete;

    virtual void Init() {}

    // The unit followed and, for the hit-chance text, the attacking unit; not owned. A unit that goes clears
    // itself from every element of the play table (ForgetOverlayTarget).
    IOverlayTarget* GetTarget() const { return m_target; }
    void SetTarget(IOverlayTarget* target) { m_target = target; }
    IOverlayTarget* GetSecondObject() const { return m_secondObject; }
    void SetSecondObject(IOverlayTarget* object) { m_secondObject = object; }

    QelRenderer::Link* GetLink() const { return m_link; }
    QelRenderer::Geometry* GetGeometry() const { return m_geometry; }
    // When it has a Link: queues the position and scale 1; the commands re-place it.
    void SetPosition(const Math::FixedVector3& position);

protected:
    // [opt] the element's mesh, made in the world's bucket.
    virtual QelRenderer::Geometry* CreateGeometry() = 0;
    // The element's draw state into a fresh Property, whose modifier references and buffers then pass to the draw
    // entry made from it; false when a part cannot be made.
    virtual bool CreateProperty(QelRenderer::Property& property) = 0;
    // First use: property, geometry (kept) and a draw entry of the effect on a new shown Link at zero, placed in
    // the octree. False (one log line) when any of them cannot be made; what was made is kept for the next try.
    bool CreateLink(const char* effectName);

    IOverlayTarget* m_target = nullptr;
    IOverlayTarget* m_secondObject = nullptr;
    QelRenderer::Geometry* m_geometry = nullptr;
    QelRenderer::Link* m_link = nullptr;
};

// A line of text in the font "Text_02" (or the one given): W / 64 units wide, where W is the sum of its glyphs' x
// advances in pixels, and 1.2 units high whatever the font's size.
class CGuiText3D : public CGui3D
{
public:
    static constexpr std::uint32_t TEXT_SIZE = 128;
    static constexpr std::uint32_t MAX_QUADS = 128;

    // Finds the GUI system's font by name and gives the lookup's reference back at once: the GUI system keeps its
    // fonts until it goes. No font without a GUI system or of that name.
    explicit CGuiText3D(const char* fontName = "Text_02");

    // Shows text (at most 127 bytes kept) shifted by (shiftX, shiftY) units, left-aligned for alignment -1, else
    // centred on 0.5. Nothing without font or when the text is the one shown; "" hides the Link and keeps the mesh.
    void SetText(const char* text, float shiftX, float shiftY, std::int32_t alignment);
    const char* GetText() const { return m_text; }
    QelGui::Font* GetFont() const { return m_font; }
    // Glyph uploads posted so far.
    std::uint32_t GetUploadCount() const { return m_uploads; }

protected:
    QelRenderer::Geometry* CreateGeometry() override;
    bool CreateProperty(QelRenderer::Property& property) override;

private:
    bool UploadGlyphs(float shiftX, float shiftY, std::int32_t alignment);

    char m_text[TEXT_SIZE] = {};
    QelGui::Font* m_font = nullptr;
    std::uint32_t m_uploads = 0;
};

// The unit-type icon: one quad beside the name, its texture "3D/Textures/Gui/3D_Display_" + type + ".tga -u8888".
class CGuiIcon3D : public CGui3D
{
public:
    ~CGuiIcon3D() override;

    // Shows the icon of the type; a null or empty name hides it. The texture is posted only when the index changes.
    void SetIcon(const char* typeName, std::int32_t typeIndex);
    std::int32_t GetIconIndex() const { return m_iconIndex; }
    QelRenderer::TextureHolder* GetTextureHolder() const { return m_textureHolder; }
    // Icon textures posted so far.
    std::uint32_t GetTexturePostCount() const { return m_texturePosts; }

protected:
    QelRenderer::Geometry* CreateGeometry() override;
    bool CreateProperty(QelRenderer::Property& property) override;

private:
    QelRenderer::TextureHolder* m_textureHolder = nullptr;  // one reference
    std::int32_t m_iconIndex = -1;
    std::uint32_t m_texturePosts = 0;
};

// A gauge of two bars over the world's shared unit quad, coloured and filled through its material
// ("GUIPANELSTARTCOLORS", "GUIPANELENDCOLORS", "GUIPANELVALUES").
class CGuiPanel3D : public CGui3D
{
public:
    static constexpr std::int32_t BAR_COUNT = 2;

    ~CGuiPanel3D() override;
    // The material, the Property with the frame and fill textures, and the Link at zero.
    void Init() override;

    // The bar's (0 or 1) start and end colours; nothing until the material has its parameter block.
    void SetColors(const float start[3], const float end[3], std::int32_t bar);
    // The bar's fill; nothing until the material has its parameter block.
    void SetValue(std::int32_t bar, float value);
    void Show();
    bool IsShown() const { return m_shown; }
    QelRenderer::Material* GetMaterial() const { return m_material; }

protected:
    QelRenderer::Geometry* CreateGeometry() override;
    bool CreateProperty(QelRenderer::Property& property) override;

private:
    QelRenderer::Material* m_material = nullptr;  // one reference
    bool m_shown = false;
};

// The play screen's process-wide table of five elements: entries 2 (name text), 3 (hit-chance text) and 4 (type
// icon) are used, the others stay empty.
inline constexpr std::int32_t PLAY_OVERLAY_COUNT = 5;
inline constexpr std::int32_t PLAY_OVERLAY_NAME = 2;
inline constexpr std::int32_t PLAY_OVERLAY_HIT_CHANCE = 3;
inline constexpr std::int32_t PLAY_OVERLAY_ICON = 4;
// [opt] the entry; null outside 0..4 or while the table is empty.
CGui3D* GetPlayOverlay(std::int32_t index);
CGuiText3D* GetPlayOverlayText(std::int32_t index);
CGuiIcon3D* GetPlayOverlayIcon();

// When the play state starts: the two texts (font "Text_02") and the icon. Entries already made are deleted first.
void CreatePlayOverlays();
// When it ends: entries 2, 3 and 4 deleted and cleared.
void DestroyPlayOverlays();
// Each frame of the play screen: the elements follow their targets' anchors and the hit chance of the second object
// against the target is shown ("%.0f%%", left-aligned, shifted by (1, 0)).
void UpdatePlayOverlays();
// A unit that goes: every entry naming it as target or second object forgets it.
void ForgetOverlayTarget(const IOverlayTarget* target);
// The text shows the attacker's hit chance on the target ("%.0f%%", at most four characters, left-aligned, shifted
// by (1, 0)) at the target's anchor.
void ShowHitChanceText(CGuiText3D& text, const IOverlayTarget& target, const IOverlayTarget& attacker);

// The owner's panel, made when missing: a new CGuiPanel3D, initialised and placed at the owner's anchor.
CGuiPanel3D* EnsureGaugePanel3D(IOverlayTarget& owner);
// The owner's panel made when missing and shown with both bars' colours and fills.
void UpdateGaugePanel3D(IOverlayTarget& owner, const float start1[3], const float end1[3], float value1,
                        const float start2[3], const float end2[3], float value2);
