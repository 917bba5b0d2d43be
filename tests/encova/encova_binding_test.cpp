// Binding libencova.so: the real library binds and encodes; a missing library and
// a library missing one function give the exact message and code.
#include "output/encova_binding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/prompt.h"
#include "tests/support/test_env.h"

namespace {

using karivo::EncovaApi;

class EncovaBinding : public ::testing::Test {
protected:
    // Clears the library folder after each test so that the setting from one test does not carry
    // into the next.
    void TearDown() override { unsetenv("KARIVO_LIB_DIR"); }
    // The prompter records each message instead of showing it; the tests read the text and title
    // it recorded.
    karivo::ScopedScriptedPrompter prompter_;
};

TEST_F(EncovaBinding, RealLibraryBindsAndEncodes) {
    // Points the binding at the build's binary folder, where the real library is.
    setenv("KARIVO_LIB_DIR", karivo::test::bin_dir().c_str(), 1);
    EncovaApi api;
    ASSERT_EQ(karivo::encova_bind(api), 0);
    EXPECT_TRUE(prompter_.shown.empty());
    ASSERT_TRUE(api.bound());
    api.encova_set_tag(0);
    int frame_samples = 0, out_capacity = 0;
    // At 22050 Hz mono a frame is 576 samples.
    ASSERT_EQ(api.encovainit_new(&frame_samples, &out_capacity, 22050, 64, 1, 1), 0);
    EXPECT_EQ(frame_samples, 576);
    auto pcm = karivo::test::make_tone(440, 0.5, 22050, 1);
    std::vector<unsigned char> out(out_capacity);
    int total = 0;
    for (std::size_t pos = 0; pos + 576 <= pcm.size(); pos += 576)
        total += std::max(0, api.encovacode(pcm.data() + pos, 576, out.data()));
    for (int n; (n = api.encovaend(out.data())) > 0;) total += n;
    // 64 kbit/s for half a second is 64000 / 8 / 2 = 4000 bytes; 90% of that, 3600, is the lower
    // bound.
    EXPECT_GT(total, 64000 / 8 / 2 * 9 / 10);  // about half a second at 64 kbit/s
    api.encova_set_tag(1);
}

TEST_F(EncovaBinding, MissingLibraryOrFunctionShowsItsMessage) {
    struct Case {
        std::string folder;  // under the stand-ins' root; "" = an empty folder
        const char* message;
    } cases[] = {
        {"", "装载动态库libencova.so错误"},
        {"without_encovainit_new", "取函数1错误，请检查是否该版本动态库"},
        {"without_encovainit_vbr", "取函数1错误，请检查是否该版本动态库"},
        {"without_encovacode", "取函数2错误，请检查是否该版本动态库"},
        {"without_encovaend", "取函数4错误，请检查是否该版本动态库"},
        {"without_encova_vbrheader", "取函数4错误，请检查是否该版本动态库"},
        {"without_encova_set_tag", "取函数4错误，请检查是否该版本动态库"},
    };
    for (const Case& c : cases) {
        // A fresh empty folder holds no library at all; each named folder under the root holds a
        // library that lacks the one function in its name.
        const std::string dir = c.folder.empty() ? karivo::test::fresh_dir("nolib")
                                                 : std::string(FAKE_ENCOVA_ROOT) + "/" + c.folder;
        setenv("KARIVO_LIB_DIR", dir.c_str(), 1);
        prompter_.shown.clear();
        EncovaApi api;
        // A library that cannot be loaded gives -1 and a missing function gives -2. Each case
        // shows exactly one message and leaves the API unbound and the library unloaded.
        EXPECT_EQ(karivo::encova_bind(api), c.folder.empty() ? -1 : -2) << c.folder;
        ASSERT_EQ(prompter_.shown.size(), 1u) << c.folder;
        EXPECT_EQ(prompter_.shown[0].text, c.message) << c.folder;
        EXPECT_EQ(prompter_.shown[0].title, "VarnoMP3录音混音器");
        EXPECT_FALSE(api.bound());
        EXPECT_FALSE(api.library.loaded());
    }
}

}  // namespace
