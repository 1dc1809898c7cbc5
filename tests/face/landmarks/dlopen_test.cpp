// The landmark library as an outside program sees it: loaded with dlopen, every export found by
// its name, and the ordinal table pointing at the same functions.

#include "QJFacialPos.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

class Loaded : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_handle = ::dlopen(FACIALPOS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << ::dlerror();
    }
    void TearDown() override
    {
        if (m_handle != nullptr)
            ::dlclose(m_handle);
    }
    void* symbol(const char* name) { return ::dlsym(m_handle, name); }

    void* m_handle = nullptr;
};

TEST_F(Loaded, EveryOrdinalNamesAnExportedFunction)
{
    auto* ordinals = static_cast<const QJFacialPosOrdinal*>(symbol("QJFacialPosOrdinals"));
    ASSERT_NE(ordinals, nullptr);
    const char* names[] = {"QJFacialPosInit", "QJFacialPosExecute", "QJFacialPosExecute1", "QJFacialPosGetNums",
                           "QJFacialPosRelease"};
    for (int k = 0; k < QJFP_ORDINAL_COUNT; ++k) {
        SCOPED_TRACE(names[k]);
        void* byName = symbol(names[k]);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(ordinals[k].ordinal, k + 1);
        EXPECT_STREQ(ordinals[k].name, names[k]);
        EXPECT_EQ(reinterpret_cast<void*>(ordinals[k].function), byName);
    }
}

TEST_F(Loaded, GetNumsAndReleaseAnswerBeforeInit)
{
    auto getNums = reinterpret_cast<QJFacialPosGetNumsFn>(symbol("QJFacialPosGetNums"));
    auto release = reinterpret_cast<QJFacialPosReleaseFn>(symbol("QJFacialPosRelease"));
    ASSERT_NE(getNums, nullptr);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(getNums(), 25);
    EXPECT_EQ(release(), 0);
}

} // namespace
