// Tests/libs/QelRenderer/Scene/ObjectFactoryTest.cpp
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Common/Crc32.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/TimeModifier.h"
#include "QelRenderer/Scene/ObjectFactory.h"

namespace
{
using QelRenderer::ObjectFactory;

// Computes the id expected for a class name, the bitwise complement of Crc32Continue over the
// characters without the closing zero. The tests compare it with the ids the classes report, then
// use ids to create and destroy objects through ObjectFactory. The name must include its
// namespace, since the whole string enters the checksum. An object has to be destroyed with the id
// and count it was created with.
std::uint32_t ComplementedCrc(const char* name)
{
    return ~Crc32Continue(0, static_cast<std::uint32_t>(std::strlen(name)), name);
}

TEST(ObjectFactory, TypeIdsAreTheComplementedCrcOfTheFullName)
{
    EXPECT_EQ(QelRenderer::TextureHolder::GetClassTypeId(), ComplementedCrc("QelRenderer::TextureHolder"));
    EXPECT_EQ(QelRenderer::Material::GetClassTypeId(), ComplementedCrc("QelRenderer::Material"));
    EXPECT_EQ(QelRenderer::Camera::GetClassTypeId(), ComplementedCrc("QelRenderer::Camera"));
    EXPECT_EQ(QelRenderer::TimeModifier::GetClassTypeId(), ComplementedCrc("QelRenderer::TimeModifier"));
    EXPECT_EQ(QelRenderer::Material::GetClassTypeId(), QelRenderer::Material::GetClassTypeId());
    EXPECT_NE(QelRenderer::GetTypeId(QelRenderer::TypeIdClass::TimeModifier),
              QelRenderer::GetTypeId(QelRenderer::TypeIdClass::Clipmap));
}

TEST(ObjectFactory, MakesOneObjectOrAnArrayOfTheRegisteredClasses)
{
    for (const std::uint32_t id :
         {QelRenderer::TextureHolder::GetClassTypeId(), QelRenderer::Material::GetClassTypeId(),
          QelRenderer::Camera::GetClassTypeId(), QelRenderer::TimeModifier::GetClassTypeId()})
    {
        ASSERT_TRUE(ObjectFactory::HasCreator(id));
        QelRenderer::PropertyModifier* one = ObjectFactory::CreateModifier(id);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->GetTypeId(), id);
        // Single objects and arrays alike must start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one) % 16, 0u);
        EXPECT_TRUE(ObjectFactory::Destroy(id, one, ObjectFactory::ONE));
        // A count of 0 still gives a pointer that isn't null, and that empty array has to be
        // destroyed like one of three.
        for (const std::int32_t count : {0, 3})
        {
            void* array = ObjectFactory::Create(id, count);
            ASSERT_NE(array, nullptr) << count;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array) % 16, 0u);
            EXPECT_TRUE(ObjectFactory::Destroy(id, array, count));
        }
    }
}

TEST(ObjectFactory, AnIdWithoutCreatorMakesNothing)
{
    const std::uint32_t unknown = ComplementedCrc("QelRenderer::NoSuchClass");
    EXPECT_FALSE(ObjectFactory::HasCreator(unknown));
    EXPECT_EQ(ObjectFactory::Create(unknown, ObjectFactory::ONE), nullptr);
    // Having a type id is not enough: Link has one, yet no creator is registered for it, so the
    // answer is null.
    EXPECT_EQ(ObjectFactory::CreateModifier(QelRenderer::GetTypeId(QelRenderer::TypeIdClass::Link)), nullptr);
    // The result reports whether the id is known, so it is false here even though there is nothing
    // to destroy.
    EXPECT_FALSE(ObjectFactory::Destroy(unknown, nullptr, 0));
}
}
