// Context property lists: validation as one table of cases, the platform rewrite and the
// refusal of graphics sharing for shared contexts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crt/context/crt_context_properties.h"

namespace {

using Props = std::vector<cl_context_properties>;

// Only the addresses of these two objects matter: they act as two different platform handles, and
// no test here reads or writes the ints.
int g_platformObject = 0;
int g_otherObject = 0;
// cl_context_properties is a pointer-wide integer, so a handle fits in one list word and can be
// compared as a plain number.
const cl_context_properties kMine = reinterpret_cast<cl_context_properties>(&g_platformObject);
const cl_context_properties kOther = reinterpret_cast<cl_context_properties>(&g_otherObject);

// One row of the table. The list holds key and value words in turn; the version is written as
// major times ten plus minor, so 12 means 1.2.
struct ValidationCase {
    const char* m_name;
    Props m_list;  // without its terminating 0
    uint32_t m_version;
    cl_int m_expected;
};

TEST(ContextProperties, ValidationTable)
{
    // Several rows fix which error wins. A foreign platform is reported only if the rest of the
    // list passes: followed by a repeated key it gives CL_INVALID_PROPERTY, followed by a
    // sharegroup CL_INVALID_OPERATION. Between other errors the earlier pair decides, as in the
    // last row. Some different keys also exclude each other: 0x2025 with 0x4026 counts as a
    // repeat, while 0x4026 with 0x4073 passes.
    const std::vector<ValidationCase> cases = {
        {"empty list", {}, 21, CL_SUCCESS},
        {"own platform", {CL_CONTEXT_PLATFORM, kMine}, 21, CL_SUCCESS},
        {"foreign platform", {CL_CONTEXT_PLATFORM, kOther}, 21, CL_INVALID_PLATFORM},
        {"platform twice", {CL_CONTEXT_PLATFORM, kMine, CL_CONTEXT_PLATFORM, kMine}, 21, CL_INVALID_PROPERTY},
        {"duplicate after a wrong platform",
         {CL_CONTEXT_PLATFORM, kOther, CL_GL_CONTEXT_KHR, 1, CL_GL_CONTEXT_KHR, 1},
         21,
         CL_INVALID_PROPERTY},
        {"wrong platform then unknown key", {CL_CONTEXT_PLATFORM, kOther, 0x7777, 1}, 21, CL_INVALID_PROPERTY},
        {"wrong platform then sharegroup",
         {CL_CONTEXT_PLATFORM, kOther, CL_CGL_SHAREGROUP_KHR, 1},
         21,
         CL_INVALID_OPERATION},
        {"interop user sync on 1.2", {CL_CONTEXT_INTEROP_USER_SYNC, CL_TRUE}, 12, CL_SUCCESS},
        {"interop user sync on 1.1", {CL_CONTEXT_INTEROP_USER_SYNC, CL_TRUE}, 11, CL_INVALID_PROPERTY},
        {"interop user sync twice",
         {CL_CONTEXT_INTEROP_USER_SYNC, 0, CL_CONTEXT_INTEROP_USER_SYNC, 0},
         21,
         CL_INVALID_PROPERTY},
        {"GL context and WGL HDC", {CL_GL_CONTEXT_KHR, 5, CL_WGL_HDC_KHR, 6}, 21, CL_SUCCESS},
        {"CGL sharegroup", {CL_CGL_SHAREGROUP_KHR, 1}, 21, CL_INVALID_OPERATION},
        {"EGL display", {CL_EGL_DISPLAY_KHR, 1}, 21, CL_INVALID_PROPERTY},
        {"GLX display", {CL_GLX_DISPLAY_KHR, 1}, 21, CL_INVALID_PROPERTY},
        {"unknown key", {0x1234, 1}, 21, CL_INVALID_PROPERTY},
        {"D3D9 adapter alone", {0x2025, 1}, 21, CL_SUCCESS},
        {"D3D9 adapter and valmo D3D9 device", {0x2025, 1, 0x4026, 2}, 21, CL_INVALID_PROPERTY},
        {"D3D9Ex adapter and valmo D3D9Ex device", {0x2026, 1, 0x4072, 2}, 21, CL_INVALID_PROPERTY},
        {"DXVA adapter and valmo DXVA manager", {0x2027, 1, 0x4073, 2}, 21, CL_INVALID_PROPERTY},
        {"one of each D3D9 group", {0x4026, 1, 0x4073, 2}, 21, CL_SUCCESS},
        {"D3D10 and D3D11 devices", {0x4014, 1, 0x401D, 2}, 21, CL_SUCCESS},
        {"D3D10 device twice", {0x4014, 1, 0x4014, 2}, 21, CL_INVALID_PROPERTY},
        {"vendor diagnostics", {0x4106, 3, CL_CONTEXT_PLATFORM, kMine}, 21, CL_SUCCESS},
        {"vendor diagnostics twice", {0x4106, 3, 0x4106, 3}, 21, CL_INVALID_PROPERTY},
        {"sharegroup after a duplicate", {0x4106, 1, 0x4106, 1, CL_CGL_SHAREGROUP_KHR, 1}, 21, CL_INVALID_PROPERTY},
    };
    for (const ValidationCase& c : cases) {
        // The row is const and has no terminator, so a copy gets the closing 0. The empty row thus
        // becomes a list holding just 0, a different input from the null pointer checked after the
        // loop.
        Props list = c.m_list;
        list.push_back(0);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
        // name tells which row failed.
        EXPECT_EQ(ValidateContextProperties(list.data(), &g_platformObject, c.m_version), c.m_expected) << c.m_name;
    }
    EXPECT_EQ(ValidateContextProperties(nullptr, &g_platformObject, 21), CL_SUCCESS);
}

TEST(ContextProperties, ReplacePlatformCopiesOrRewrites)
{
    // Three pairs and the terminator make seven words; the platform value sits at index 3, which
    // the checks below rely on.
    const Props original = {0x4106, 9, CL_CONTEXT_PLATFORM, kMine, CL_GL_CONTEXT_KHR, 4, 0};
    cl_context_properties* copy = nullptr;
    ASSERT_TRUE(ReplacePlatformProperty(original.data(), reinterpret_cast<cl_platform_id>(kOther), true, &copy));
    ASSERT_NE(copy, nullptr);
    // This has to stop the test on failure: if the result were the vector's own storage, the
    // delete[] below would free memory it doesn't own.
    ASSERT_NE(copy, original.data());
    // The comparison covers all seven words, so the copy must carry the other pairs and the final
    // 0 as well as the new platform.
    EXPECT_EQ(Props(copy, copy + original.size()),
              (Props{0x4106, 9, CL_CONTEXT_PLATFORM, kOther, CL_GL_CONTEXT_KHR, 4, 0}));
    EXPECT_EQ(original[3], kMine);
    // In copy mode the caller owns the returned array and frees it with delete[].
    delete[] copy;

    Props inPlace = original;
    cl_context_properties* out = nullptr;
    ASSERT_TRUE(ReplacePlatformProperty(inPlace.data(), reinterpret_cast<cl_platform_id>(kOther), false, &out));
    // With false the result is the caller's own list, so there is nothing to free.
    EXPECT_EQ(out, inPlace.data());
    EXPECT_EQ(inPlace[3], kOther);

    // out still points at inPlace here, so the null check proves that the call overwrites it even
    // for a null list.
    ASSERT_TRUE(ReplacePlatformProperty(nullptr, reinterpret_cast<cl_platform_id>(kOther), true, &out));
    EXPECT_EQ(out, nullptr);
    // The word count includes the terminator: seven for this list, and zero for a null one.
    EXPECT_EQ(PropertyListWords(original.data()), original.size());
    EXPECT_EQ(PropertyListWords(nullptr), 0u);
}

TEST(ContextProperties, AnswerRewriteStaysInsideTheReturnedSize)
{
    // An answer of one pair without its terminator (a truncated buffer) and garbage after it:
    // the rewrite touches the pair and nothing past the returned size.
    Props answer = {CL_CONTEXT_PLATFORM, kOther, CL_CONTEXT_PLATFORM, kOther};
    // The size is in bytes and covers two of the four words. The second pair is also a platform
    // pair, so reading too far would show up as kMine at index 3.
    ReplacePlatformPropertyInAnswer(answer.data(), 2 * sizeof(cl_context_properties),
                                    reinterpret_cast<cl_platform_id>(kMine));
    EXPECT_EQ(answer, (Props{CL_CONTEXT_PLATFORM, kMine, CL_CONTEXT_PLATFORM, kOther}));
    // An empty answer (a context made without properties) leaves the buffer alone.
    Props untouched = {CL_CONTEXT_PLATFORM, kOther, 0};
    // The buffer holds a pair that would be rewritten if the zero size were ignored.
    ReplacePlatformPropertyInAnswer(untouched.data(), 0, reinterpret_cast<cl_platform_id>(kMine));
    EXPECT_EQ(untouched[1], kOther);
}

TEST(ContextProperties, SharedRequestRefusesGraphicsSharingKeys)
{
    const std::vector<cl_context_properties> refused = {0x2008, 0x2009, 0x200A, 0x200B, 0x200C, 0x2025, 0x2026,
                                                        0x2027, 0x4014, 0x401D, 0x4026, 0x4072, 0x4073};
    for (cl_context_properties key : refused) {
        // The platform pair comes first, so the check has to walk past an accepted pair to find
        // the refused key.
        const Props withValue = {CL_CONTEXT_PLATFORM, kMine, key, 1, 0};
        EXPECT_FALSE(CheckSharedContextRequest(withValue.data(), 0, nullptr)) << std::hex << key;
        // The first 0 is the key's value and the second ends the list; a sharing key with a zero
        // value asks for nothing and is accepted.
        const Props zeroValue = {key, 0, 0};
        EXPECT_TRUE(CheckSharedContextRequest(zeroValue.data(), 0, nullptr)) << std::hex << key;
    }
    // Keys outside the refused set pass even with nonzero values.
    const Props plain = {CL_CONTEXT_PLATFORM, kMine, 0x4106, 1, CL_CONTEXT_INTEROP_USER_SYNC, 1, 0};
    EXPECT_TRUE(CheckSharedContextRequest(plain.data(), 0, nullptr));
    EXPECT_TRUE(CheckSharedContextRequest(nullptr, 0, nullptr));
}

}  // namespace
