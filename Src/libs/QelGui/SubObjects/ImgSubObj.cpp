/*
 * Draws the images of an object's current state, up to one per location, and loads, saves and
 * copies those states. Each state owns its ImgInfo objects, and each ImgInfo holds one counted
 * reference to its Image. Draw calls Rebuild when the sub-object is dirty or an image has a draw
 * callback; Rebuild turns the images into quads in the owner's own pixels, whole or tiled. The
 * batch keeps these quads, so later draws can send them again without a rebuild.
 */
#include "QelGui/SubObjects/ImgSubObj.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Files/XmlValues.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>

namespace QelGui
{
// A name's position here is its location index, used both by ParseLocation and when saving, so the
// order must match the indices of StateImgSubObj.
const char* const ImgSubObj::LOCATION_NAMES[StateImgSubObj::LOCATION_COUNT] = {
    "CORNER_TOP_LEFT", "BORDER_TOP", "CORNER_TOP_RIGHT", "BORDER_RIGHT", "CORNER_BOTTOM_RIGHT",
    "BORDER_BOTTOM", "CORNER_BOTTOM_LEFT", "BORDER_LEFT", "MIDDLE"};

// Starts with the white image, so an ImgInfo without a named image still draws its plain colour.
// The reference from AcquireImage belongs to this object and is released by the destructor.
// Without a GUI system or the imageset, m_image stays as its member default sets it.
ImgInfo::ImgInfo()
{
    if (GuiSystem* system = GuiSystem::Current())
    {
        if (Imageset* white = system->FindImageset(GuiSystem::WHITE_IMAGESET))
            m_image = white->AcquireImage(GuiSystem::WHITE_IMAGE);
    }
}

ImgInfo::ImgInfo(const ImgInfo& source)
    : m_colour(source.m_colour), m_surfPos(source.m_surfPos), m_surfSize(source.m_surfSize),
      m_stretchedX(source.m_stretchedX), m_stretchedY(source.m_stretchedY), m_image(source.m_image)
{
    // The copy needs a reference of its own, because both destructors will release one.
    if (m_image != nullptr)
        m_image->AddRef();
}

ImgInfo& ImgInfo::operator=(const ImgInfo& source)
{
    if (this == &source)
        return *this;
    // The new image is referenced before the old one is released, so when both sides hold the same
    // image its count goes up and back, never below where it began.
    if (source.m_image != nullptr)
        source.m_image->AddRef();
    if (m_image != nullptr)
        m_image->Release();
    m_image = source.m_image;
    m_colour = source.m_colour;
    m_surfPos = source.m_surfPos;
    m_surfSize = source.m_surfSize;
    m_stretchedX = source.m_stretchedX;
    m_stretchedY = source.m_stretchedY;
    return *this;
}

ImgInfo::~ImgInfo()
{
    if (m_image != nullptr)
        m_image->Release();
}

void ImgInfo::SetImage(const char* imagesetName, const char* imageName)
{
    GuiSystem* system = GuiSystem::Current();
    Imageset* imageset = system != nullptr ? system->FindImageset(imagesetName) : nullptr;
    Image* image = imageset != nullptr ? imageset->AcquireImage(imageName) : nullptr;
    // An unknown imageset or image name leaves the present image in place; the old reference is
    // given up only once the new one is held.
    if (image == nullptr)
        return;
    if (m_image != nullptr)
        m_image->Release();
    m_image = image;
}

// Saving writes the children in a fixed order, but loading finds each by name, so their order in a
// file does not matter. A missing child leaves its field unchanged.
void ImgInfo::Serialize(TiXmlElement* element, bool save)
{
    if (element == nullptr)
        return;
    if (save)
    {
        // An image whose imageset was deleted has no name to be found by.
        if (m_image != nullptr && m_image->GetImageset() != nullptr)
        {
            TiXmlElement image("Image");
            image.SetAttribute("set", m_image->GetImageset()->GetName());
            image.SetAttribute("image", m_image->GetName());
            element->InsertEndChild(image);
        }
    }
    else if (const TiXmlElement* image = element->FirstChildElement("Image"))
    {
        const char* set = image->Attribute("set");
        const char* name = image->Attribute("image");
        // Both names are needed: with only one of them the image stays as it was.
        if (set != nullptr && name != nullptr)
            SetImage(set, name);
    }
    SerializeColour(element, m_colour, save);
    SerializeUDim2(element, "SurfPos", m_surfPos, save);
    SerializeUDim2(element, "SurfSize", m_surfSize, save);
    if (save)
    {
        TiXmlElement stretched("Stretched");
        stretched.SetAttribute("on_x", m_stretchedX ? 1 : 0);
        stretched.SetAttribute("on_y", m_stretchedY ? 1 : 0);
        element->InsertEndChild(stretched);
    }
    else if (const TiXmlElement* stretched = element->FirstChildElement("Stretched"))
    {
        ReadFlag(*stretched, "on_x", m_stretchedX);
        ReadFlag(*stretched, "on_y", m_stretchedY);
    }
}

StateImgSubObj::~StateImgSubObj()
{
    for (ImgInfo*& info : m_infos)
    {
        delete info;
        info = nullptr;
    }
}

void StateImgSubObj::SetImgInfo(std::uint32_t index, const ImgInfo& info)
{
    if (index >= LOCATION_COUNT)
        return;
    // An existing ImgInfo is assigned to, not replaced, so pointers obtained from GetImgInfo stay
    // valid.
    if (m_infos[index] == nullptr)
        m_infos[index] = new ImgInfo(info);
    else
        *m_infos[index] = info;
}

// Missing or unknown text counts as MIDDLE, so when several ImgInfo elements of a state lack a
// usable "loc", the last one read is kept.
std::uint32_t ImgSubObj::ParseLocation(const char* text)
{
    if (text == nullptr)
        return StateImgSubObj::MIDDLE;
    for (std::uint32_t i = 0; i < StateImgSubObj::LOCATION_COUNT; ++i)
    {
        if (std::strcmp(text, LOCATION_NAMES[i]) == 0)
            return i;
    }
    return StateImgSubObj::MIDDLE;
}

StateSubObj* ImgSubObj::CreateState(const char* name, const StateSubObj* source)
{
    if (FindState(name) != nullptr)
        return nullptr;
    const auto* imageSource = dynamic_cast<const StateImgSubObj*>(source);
    // A source of another kind is refused, while a null source gives a state without images.
    if (source != nullptr && imageSource == nullptr)
        return nullptr;
    auto* state = new StateImgSubObj(name);
    if (imageSource != nullptr)
    {
        for (std::uint32_t i = 0; i < StateImgSubObj::LOCATION_COUNT; ++i)
        {
            // SetImgInfo copies the values, so the two states can be changed separately; they
            // share only the counted Image.
            if (const ImgInfo* info = imageSource->GetImgInfo(i))
                state->SetImgInfo(i, *info);
        }
    }
    // A state that was not added is still owned here and must be deleted.
    if (!AddState(state))
    {
        delete state;
        return nullptr;
    }
    return state;
}

SubObj* ImgSubObj::Clone(BaseObj* newOwner) const
{
    auto* copy = new ImgSubObj(GetName(), newOwner);
    copy->CopyFrom(*this);
    return copy;
}

bool ImgSubObj::ReadProperties(TiXmlElement* element, bool save)
{
    if (element == nullptr)
        return false;
    if (!save)
    {
        for (TiXmlElement* stateElement = element->FirstChildElement("State"); stateElement != nullptr;
             stateElement = stateElement->NextSiblingElement("State"))
        {
            // CreateState builds nothing but StateImgSubObj, so the cast holds. It gives null for
            // a name already present, so the first "State" of a name wins and later ones are
            // skipped.
            auto* state = static_cast<StateImgSubObj*>(CreateState(stateElement->Attribute("name"), nullptr));
            if (state == nullptr)
                continue;
            for (TiXmlElement* infoElement = stateElement->FirstChildElement("ImgInfo"); infoElement != nullptr;
                 infoElement = infoElement->NextSiblingElement("ImgInfo"))
            {
                // A new ImgInfo for each element makes missing values fall back to the defaults
                // and not to those of the element before.
                ImgInfo fresh;
                fresh.Serialize(infoElement, false);
                state->SetImgInfo(ParseLocation(infoElement->Attribute("loc")), fresh);
            }
        }
        return ReadCommonProperties(element, false);
    }
    for (std::uint32_t i = 0; i < GetStateCount(); ++i)
    {
        const auto* state = static_cast<const StateImgSubObj*>(GetStateAt(i));
        TiXmlElement stateElement("State");
        stateElement.SetAttribute("name", state->GetName());
        for (std::uint32_t location = 0; location < StateImgSubObj::LOCATION_COUNT; ++location)
        {
            if (ImgInfo* info = state->GetImgInfo(location))
            {
                TiXmlElement infoElement("ImgInfo");
                infoElement.SetAttribute("loc", LOCATION_NAMES[location]);
                info->Serialize(&infoElement, true);
                stateElement.InsertEndChild(infoElement);
            }
        }
        element->InsertEndChild(stateElement);
    }
    // An ImageObj without states is saved with a "NormalState" whose middle ImgInfo is empty. Read
    // back, that empty element gives an ImgInfo with all defaults, the white image included.
    if (GetStateCount() == 0 && GetOwner() != nullptr && std::strcmp(GetOwner()->GetType(), "ImageObj") == 0)
    {
        TiXmlElement stateElement("State");
        stateElement.SetAttribute("name", "NormalState");
        TiXmlElement infoElement("ImgInfo");
        infoElement.SetAttribute("loc", LOCATION_NAMES[StateImgSubObj::MIDDLE]);
        stateElement.InsertEndChild(infoElement);
        element->InsertEndChild(stateElement);
        TiXmlElement defaultState("DefaultState");
        defaultState.SetAttribute("name", "NormalState");
        element->InsertEndChild(defaultState);
    }
    return ReadCommonProperties(element, true);
}

void ImgSubObj::EmitParameterQuad(const Image& image, const Math::ScreenRect& q, std::uint32_t colour)
{
    // The parameters run top-left, top-right, bottom-right, bottom-left; the quad's vertices top-left,
    // bottom-left, bottom-right, top-right.
    const float* p = image.GetDrawParameters();
    m_batch.AddQuad({q.left, q.top, colour, p[0], p[1], 0.0f}, {q.left, q.bottom, colour, p[6], p[7], 0.0f},
                    {q.right, q.bottom, colour, p[4], p[5], 0.0f}, {q.right, q.top, colour, p[2], p[3], 0.0f});
}

// Covers q with tiles row by row from its top left corner. A stretched axis takes one tile as long
// as q; the other repeats the image at its own size and cuts the last tile, with its texture range
// cut in proportion. For q 100 wide and an image 40 wide the tiles span 0 to 40, 40 to 80 and 80
// to 100, the last showing the left half of the image.
void ImgSubObj::EmitTiles(Image& image, const Math::ScreenRect& q, const Math::ScreenRect& o, std::uint32_t colour,
                          bool stretchedX, bool stretchedY)
{
    // The coordinates are used in the order top v, bottom v, left u, right u.
    const float* coords = image.GetTexCoords();
    const Math::ScreenRect& rect = image.GetRect();
    const float iw = rect.right - rect.left;
    const float ih = rect.bottom - rect.top;
    // Tiling by an empty image would never end.
    if ((!stretchedX && iw <= 0.0f) || (!stretchedY && ih <= 0.0f))
        return;
    const float tileWidth = stretchedX ? q.right - q.left : iw;
    // ScreenRect is filled as top, bottom, left, right; t starts as the first tile.
    Math::ScreenRect t{q.top, q.top + (stretchedY ? q.bottom - q.top : ih), q.left, q.left + tileWidth};
    while (t.top < q.bottom)
    {
        const float vTop = coords[0];
        float vBottom = coords[1];
        const float uLeft = coords[2];
        // Read afresh for each row, since the last column of the row before may have cut it.
        float uRight = coords[3];
        if (q.bottom < t.bottom)
        {
            // With an image 32 high and 8 pixels left, the tile keeps the first quarter of its v
            // range.
            vBottom = vTop + (vBottom - vTop) * (q.bottom - t.top) / ih;
            t.bottom = q.bottom;
        }
        while (t.left < q.right)
        {
            if (q.right < t.right)
            {
                uRight = uLeft + (uRight - uLeft) * (q.right - t.left) / iw;
                t.right = q.right;
            }
            // Tiles wholly outside the object take no room in the batch. Those partly outside go
            // in whole and are left to the clip given to Draw.
            if (!IsClippedByObj() || t.Overlaps(o))
            {
                if (!m_batch.AddQuad({t.left, t.top, colour, uLeft, vTop, 0.0f},
                                     {t.left, t.bottom, colour, uLeft, vBottom, 0.0f},
                                     {t.right, t.bottom, colour, uRight, vBottom, 0.0f},
                                     {t.right, t.top, colour, uRight, vTop, 0.0f}))
                    return;  // the batch is full: the rest would be dropped as well
            }
            const float width = t.right - t.left;
            t.left = t.right;
            t.right += width;
        }
        const float height = t.bottom - t.top;
        t.top = t.bottom;
        t.bottom += height;
        // The inner loop moved t past the right edge and may have narrowed it, so the next row
        // starts again at the full tile width.
        t.left = q.left;
        t.right = q.left + tileWidth;
    }
}

// Needs an owner, which Draw has checked. Returns false when an image was not ready, and Draw then
// leaves the sub-object dirty so that the next draw tries again.
bool ImgSubObj::Rebuild(const StateImgSubObj& state)
{
    BaseObj* owner = GetOwner();
    const Vector2 size = owner->GetPixelSize();
    Math::ScreenRect o = owner->GetLocalClip();
    // The quads below are shifted by the same half pixel, so both sides of the overlap tests stay
    // comparable.
    o.top -= 0.5f;
    o.bottom -= 0.5f;
    o.left -= 0.5f;
    o.right -= 0.5f;
    const Vector2 reference{1.0f / size.x, 1.0f / size.y};
    const float alpha = owner->GetEffectiveAlpha();
    m_batch.Reset();
    // Found anew from the images of this state; while it is set, Draw rebuilds every time so that
    // the callbacks keep running.
    m_hasCallback = false;
    bool allReady = true;
    for (std::uint32_t location = 0; location < StateImgSubObj::LOCATION_COUNT; ++location)
    {
        const ImgInfo* info = state.GetImgInfo(location);
        Image* image = info != nullptr ? info->GetImage() : nullptr;
        if (image == nullptr)
            continue;
        if (Image::DrawCallback callback = image->GetDrawCallback())
        {
            m_hasCallback = true;
            // Runs before the ready check and before the texture is read, so what it changes in
            // the image counts for this rebuild.
            callback(*image);
        }
        if (!image->IsReady())
        {
            allReady = false;
            continue;
        }
        m_batch.SelectTexture(image->GetTexture());
        const auto alphaByte = static_cast<float>(info->m_colour >> 24);
        // The owner's alpha scales only the top byte: 0x80FFFFFF at alpha 0.5 becomes 0x40FFFFFF.
        // Rounding takes 255 at 0.5 to 128.
        const auto scaled = static_cast<std::uint32_t>(std::lround(alphaByte * alpha)) & 0xFFu;
        const std::uint32_t colour = (info->m_colour & 0x00FFFFFFu) | (scaled << 24);
        const Vector2 surfSize = UnifiedToPixels(info->m_surfSize, reference);
        const Vector2 surfPos = UnifiedToPixels(info->m_surfPos, reference);
        // Position (10, 20) with size (100, 50) gives top 19.5, bottom 69.5, left 9.5 and right
        // 109.5.
        const Math::ScreenRect q{surfPos.y - 0.5f, surfPos.y + surfSize.y - 0.5f, surfPos.x - 0.5f,
                                 surfPos.x + surfSize.x - 0.5f};
        if (IsClippedByObj() && !q.Overlaps(o))
            continue;
        // An image with a callback and its own draw parameters becomes a single quad, whatever its
        // stretch flags say.
        if (image->GetDrawCallback() != nullptr && image->HasDrawParameters())
            EmitParameterQuad(*image, q, colour);
        else
            EmitTiles(*image, q, o, colour, info->m_stretchedX, info->m_stretchedY);
    }
    return allReady;
}

void ImgSubObj::Draw(QelRenderer::EffectCompiler* effect)
{
    const auto* state = dynamic_cast<const StateImgSubObj*>(GetCurrentState());
    BaseObj* owner = GetOwner();
    // An empty screen clip means nothing would show. Leaving before the rebuild keeps the dirty
    // flag, so the work is done once the owner is visible.
    if (state == nullptr || owner == nullptr || owner->GetScreenClip() == Math::ScreenRect{})
        return;
    if (IsDirty() || m_hasCallback)
    {
        if (Rebuild(*state))
            SetDirty(false);
    }
    GuiSystem* system = GuiSystem::Current();
    // A sub-object not clipped by its owner may draw over the whole screen; without a GUI system
    // the owner's clip is used instead.
    const Math::ScreenRect clip = IsClippedByObj() || system == nullptr ? owner->GetScreenClip()
                                                                         : system->GetDrawContext().m_screenRect;
    // The world transform places the quads at each draw, also when the batch was not rebuilt.
    m_batch.Draw(owner->GetWorldTransform(), clip, effect);
}
}
