/*
 * Shows named images in the locations of one image sub-object and copies, loads and saves them by
 * imageset and image name. AttachSubObj and DetachSubObj keep the pointer to that part in step
 * with what is attached, and the other methods do nothing with images while it is null. SetImage
 * is the single way in for images: CopyFrom and the loading half of SerializeProperties both go
 * through it. Reading and writing concern only the part's current state, so images held in its
 * other states are neither copied nor saved here.
 */
#include "QelGui/Widgets/ImageObj.h"

#include "QelGui/Core/Creator.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/SubObjects/ImgSubObj.h"
#include "QelGui/Widgets/AutoParts.h"

#include "Common/DebugOutput.h"

#include <tinyxml.h>

#include <cstring>

namespace QelGui
{
const char* const ImageObj::IMAGE_PART = "ImgSubObj__auto__";

ImageObj::ImageObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName)
    : BaseObj(name, parent, lookName, prototypeName)
{
    RegisterAutoSubObj(IMAGE_PART);
}

ImageObj* ImageObj::Create(BaseObj* parent, const char* name, ObjectRegistry* registry)
{
    return CreateObject<ImageObj>(parent, name, registry, "ImageObj::Create");
}

void ImageObj::CopyFrom(const BaseObj* source)
{
    BaseObj::CopyFrom(source);
    if (source == nullptr)
    {
        // The member pointer is not set here; AttachSubObj does that when the part arrives.
        AttachOwnPart(*this, new ImgSubObj(IMAGE_PART, this));
        return;
    }
    const auto* image = dynamic_cast<const ImageObj*>(source);
    // Both objects need their image part by now; a source of another type has had only the base's
    // copy.
    if (m_imagePart == nullptr || image == nullptr || image->m_imagePart == nullptr)
        return;
    const auto* state = dynamic_cast<const StateImgSubObj*>(image->m_imagePart->GetCurrentState());
    if (state == nullptr)
        return;
    for (std::uint32_t location = 0; location < StateImgSubObj::LOCATION_COUNT; ++location)
    {
        const ImgInfo* info = state->GetImgInfo(location);
        const Image* shown = info != nullptr ? info->GetImage() : nullptr;
        // Locations the source leaves empty are passed over, so an image already in that location
        // here stays.
        if (shown != nullptr && shown->GetImageset() != nullptr)
            SetImage(shown->GetImageset()->GetName(), shown->GetName(), location);
    }
}

void ImageObj::AttachSubObj(SubObj* subObj)
{
    BaseObj::AttachSubObj(subObj);
    TakeSubObjPart(*this, subObj, IMAGE_PART, m_imagePart);
}

void ImageObj::DetachSubObj(SubObj* subObj, bool deleteIt)
{
    // Must come before the base's call, which may delete the sub-object whose name is read here.
    if (subObj != nullptr && FindSubObj(subObj->GetName()) == subObj)
        ReleasePart(subObj, m_imagePart);
    BaseObj::DetachSubObj(subObj, deleteIt);
}

void ImageObj::SetImage(const char* imagesetName, const char* imageName, std::uint32_t location)
{
    if (m_imagePart == nullptr)
        return;
    // A part with no current state would have nowhere to keep the image. An existing
    // "EnabledState" is reused, and a new one is made only when none is found.
    if (m_imagePart->GetCurrentState() == nullptr)
    {
        if (m_imagePart->FindState(ENABLED_STATE) == nullptr)
            m_imagePart->CreateState(ENABLED_STATE, nullptr);
        m_imagePart->SetState(ENABLED_STATE);
        m_imagePart->SetDefaultState(ENABLED_STATE);
    }
    auto* state = dynamic_cast<StateImgSubObj*>(m_imagePart->GetCurrentState());
    if (state == nullptr)
        return;
    // The location needs an entry before it can be dereferenced below; an entry already there is
    // kept, so only its image changes.
    if (location >= StateImgSubObj::LOCATION_COUNT || state->GetImgInfo(location) == nullptr)
        state->SetImgInfo(location, ImgInfo());
    if (location >= StateImgSubObj::LOCATION_COUNT)
        return;
    state->GetImgInfo(location)->SetImage(imagesetName, imageName);
    m_imagePart->Invalidate();
    InvalidateRedraw();
}

bool ImageObj::SerializeProperties(TiXmlElement* element, bool save)
{
    BaseObj::SerializeProperties(element, save);
    if (element == nullptr)
        return false;
    if (!save)
    {
        for (TiXmlElement* image = element->FirstChildElement("Image"); image != nullptr;
             image = image->NextSiblingElement("Image"))
        {
            const char* set = image->Attribute("set");
            const char* name = image->Attribute("image");
            if (set == nullptr || name == nullptr)
            {
                Common::DebugPrint("QelGui: image object \"%s\": an \"Image\" without \"set\" or \"image\" is "
                                   "skipped\n", GetName());
                // One incomplete entry does not stop the loading: the entries after it are still
                // read and the result is still true.
                continue;
            }
            SetImage(set, name, ImgSubObj::ParseLocation(image->Attribute("loc")));
        }
        return true;
    }
    const auto* state =
        m_imagePart != nullptr ? dynamic_cast<const StateImgSubObj*>(m_imagePart->GetCurrentState()) : nullptr;
    // Having no images to write is not a failure, since the base's properties are already in the
    // element.
    if (state == nullptr)
        return true;
    for (std::uint32_t location = 0; location < StateImgSubObj::LOCATION_COUNT; ++location)
    {
        const ImgInfo* info = state->GetImgInfo(location);
        const Image* shown = info != nullptr ? info->GetImage() : nullptr;
        // An image is saved as a pair of names, so one without an imageset could not be found
        // again on loading.
        if (shown == nullptr || shown->GetImageset() == nullptr)
            continue;
        TiXmlElement image("Image");
        image.SetAttribute("set", shown->GetImageset()->GetName());
        image.SetAttribute("image", shown->GetName());
        image.SetAttribute("loc", ImgSubObj::LOCATION_NAMES[location]);
        // TinyXML inserts a copy, so the local element may go out of scope.
        element->InsertEndChild(image);
    }
    return true;
}
}
