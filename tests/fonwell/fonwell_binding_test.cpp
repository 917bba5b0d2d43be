// Binding libfonwell.so: the real library binds; a missing library and a library
// missing one function give the exact numbered message and code.
#include "engine/fonwell_binding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/prompt.h"
#include "tests/support/test_env.h"

namespace {

using karivo::FonwellApi;

// Each test gets a scripted prompter whose `shown` list gathers the messages a bind shows;
// TearDown unsets KARIVO_LIB_DIR so one test's library directory does not carry into the next.
class FonwellBinding : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("KARIVO_LIB_DIR"); }
    karivo::ScopedScriptedPrompter prompter_;
};

TEST_F(FonwellBinding, RealLibraryBinds) {
    setenv("KARIVO_LIB_DIR", karivo::test::bin_dir().c_str(), 1);
    FonwellApi api;
    // Zero with nothing shown means the library in the test binary directory loaded and every
    // looked-up export resolved.
    ASSERT_EQ(karivo::fonwell_bind(api), 0);
    EXPECT_TRUE(prompter_.shown.empty());
    ASSERT_TRUE(api.bound());
    EXPECT_EQ(api.zorvmix_get_dispstatus(), 0);
}

TEST_F(FonwellBinding, MissingLibraryOrFunctionShowsItsMessage) {
    const std::string m = "取libfonwell.so函数0";
    const std::string tail = "错误，请检查是否该版本动态库";
    struct Case {
        std::string folder;  // under the stand-ins' root; "" = an empty folder
        std::string message;
    } cases[] = {
        {"", "装载动态库libfonwell.so错误"},
        {"without_zorvmix_begin", m + "1" + tail},
        {"without_zorvmix_close", m + "2" + tail},
        {"without_zorvmix_init", m + "3" + tail},
        {"without_zorvmix_change", m + "4" + tail},
        {"without_zorvmix_setlevel", m + "4" + tail},
        {"without_zorvmix_datarefresh", m + "1" + tail},
    };
    for (const Case& c : cases) {
        // An empty folder name gets a fresh directory with no library, so loading fails with -1;
        // any other name points at a built library lacking one export, so the lookup fails with
        // -2.
        const std::string dir = c.folder.empty() ? karivo::test::fresh_dir("nolib")
                                                 : std::string(FAKE_FONWELL_ROOT) + "/" + c.folder;
        setenv("KARIVO_LIB_DIR", dir.c_str(), 1);
        prompter_.shown.clear();
        FonwellApi api;
        EXPECT_EQ(karivo::fonwell_bind(api), c.folder.empty() ? -1 : -2) << c.folder;
        // Exactly one message per failed bind; `shown` was cleared just before, so the count
        // covers this case alone.
        ASSERT_EQ(prompter_.shown.size(), 1u) << c.folder;
        EXPECT_EQ(prompter_.shown[0].text, c.message) << c.folder;
        EXPECT_EQ(prompter_.shown[0].title, "VarnoMP3录音混音器");
        EXPECT_FALSE(api.bound());
        EXPECT_FALSE(api.library.loaded());
    }
}

}  // namespace
