#pragma once  // Src/libs/QelGui/Widgets/ImageObj.h
#include "QelGui/Core/BaseObj.h"

#include <cstdint>

namespace QelGui
{
class ImgSubObj;

// A GUI object showing a nine-part image through its image sub-object "ImgSubObj__auto__", filled by imageset
// and image name. Main thread.
class ImageObj : public BaseObj
{
public:
    static const char* const IMAGE_PART;

    ImageObj(const char* name, BaseObj* parent, const char* lookName, const char* prototypeName);

    // A new image object as a named child, entered in the path map; null for a null argument or a taken name.
    static ImageObj* Create(BaseObj* parent, const char* name, ObjectRegistry* registry);

    const char* GetType() const override { return "ImageObj"; }
    // Without a source: makes and attaches the image part. With one: the source's images by name.
    void CopyFrom(const BaseObj* source) override;
    // The base's; an image sub-object named IMAGE_PART becomes the image part.
    void AttachSubObj(SubObj* subObj) override;
    // The base's; the image part detached is the image part no more.
    void DetachSubObj(SubObj* subObj, bool deleteIt) override;
    // After the base's: "Image" children with "set", "image" and "loc".
    bool SerializeProperties(TiXmlElement* element, bool save) override;
    // Detaches and deletes the sub-object.
    void RemoveSubObj(SubObj* subObj) { DetachSubObj(subObj, true); }

    // Fills one location of the image part's current state ("EnabledState", made current and default, when it
    // has none) with the named image; an unknown imageset or image leaves the location as it was.
    void SetImage(const char* imagesetName, const char* imageName, std::uint32_t location);

    ImgSubObj* GetImagePart() const { return m_imagePart; }

private:
    ImgSubObj* m_imagePart = nullptr;
};
}
