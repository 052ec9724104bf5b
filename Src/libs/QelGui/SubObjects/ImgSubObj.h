#pragma once  // Src/libs/QelGui/SubObjects/ImgSubObj.h
#include "QelGui/Core/UDim.h"
#include "QelGui/Draw/TextBatch.h"
#include "QelGui/SubObjects/SubObj.h"

#include <cstdint>

class TiXmlElement;

namespace QelGui
{
class Image;

// One image of a state: a counted image reference, a colour that multiplies it and the surface it covers
// relative to the owner's pixel size, stretched or tiled on each axis. Main thread.
class ImgInfo
{
public:
    // The built-in "Img" of "WhiteBG" when that imageset exists, else no image; opaque white; the whole owner,
    // stretched.
    ImgInfo();
    // Takes one more reference on the source's image.
    ImgInfo(const ImgInfo& source);
    ImgInfo& operator=(const ImgInfo& source);
    // Gives the image reference back.
    virtual ~ImgInfo();

    // Takes the named image of the named imageset when both exist (giving the current one back); otherwise
    // nothing changes.
    void SetImage(const char* imagesetName, const char* imageName);
    // Reads or writes the "Image", "Color", "SurfPos", "SurfSize" and "Stretched" children of the element.
    void Serialize(TiXmlElement* element, bool save);

    Image* GetImage() const { return m_image; }

    std::uint32_t m_colour = 0xFFFFFFFFu;
    UDim2 m_surfPos;
    UDim2 m_surfSize{1.0f, 0.0f, 1.0f, 0.0f};
    bool m_stretchedX = true;
    bool m_stretchedY = true;

private:
    Image* m_image = nullptr;
};

// A state of an image sub-object: up to nine images at the locations of a framed box.
class StateImgSubObj : public StateSubObj
{
public:
    static constexpr std::uint32_t LOCATION_COUNT = 9;
    static constexpr std::uint32_t MIDDLE = 8;

    using StateSubObj::StateSubObj;
    ~StateImgSubObj() override;

    // A copy of info in the slot (index above 8 ignored): the image gains one reference.
    void SetImgInfo(std::uint32_t index, const ImgInfo& info);
    ImgInfo* GetImgInfo(std::uint32_t index) const { return index < LOCATION_COUNT ? m_infos[index] : nullptr; }

private:
    ImgInfo* m_infos[LOCATION_COUNT] = {};
};

// The image kind of sub-object: the current state's images drawn as quads of one batch, stretched or tiled over
// rectangles placed relative to the owner, clipped to the owner unless ClippedByObj is off. The quads are rebuilt
// only when dirty, and again at each draw while a texture is loading or an image has a draw callback.
class ImgSubObj : public SubObj
{
public:
    static const char* const LOCATION_NAMES[StateImgSubObj::LOCATION_COUNT];

    ImgSubObj(const char* name, BaseObj* owner) : SubObj(name, owner) {}

    const char* GetType() const override { return "ImgSubObj"; }
    void Draw(QelRenderer::EffectCompiler* effect) override;
    // Null when a state of that name exists or the source is not an image state (or the list is full).
    StateSubObj* CreateState(const char* name, const StateSubObj* source) override;
    SubObj* Clone(BaseObj* newOwner) const override;
    bool ReadProperties(TiXmlElement* element, bool save) override;

    // The index of the location name; MIDDLE for any other text or null.
    static std::uint32_t ParseLocation(const char* text);

    const TextBatch& GetBatch() const { return m_batch; }

private:
    // Rebuilds the quads; false when a texture was not ready (the rebuild runs again at the next draw).
    bool Rebuild(const StateImgSubObj& state);
    // The tiles of one location over Q, skipping those outside O when clipped.
    void EmitTiles(Image& image, const Math::ScreenRect& q, const Math::ScreenRect& o, std::uint32_t colour,
                   bool stretchedX, bool stretchedY);
    // One quad over Q textured by the image's draw parameters.
    void EmitParameterQuad(const Image& image, const Math::ScreenRect& q, std::uint32_t colour);

    TextBatch m_batch;
    bool m_hasCallback = false;
};
}
