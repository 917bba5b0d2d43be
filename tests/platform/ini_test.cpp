/*
 * Checks the INI reader and writer against real files in a new folder for each case. Reads by
 * section and key return an int, or a copied string with its byte count. Writes create, update or
 * append lines and leave the rest of the file as it was. The case tables trace the lookup rules:
 * case-insensitive names, trimmed blanks, CRLF endings and quoted values, while a missing file,
 * section or key gives -1 and an empty string. Each write is read back through the reader, and the
 * default-path helpers must put the file in the KARIVO_HOME folder.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace karivo {
namespace {

using test::fresh_dir;
using test::read_text;
using test::write_text;

// Non-ASCII section name shared by both case tables and the default-path test, so multibyte names
// are written and read with no escaping.
const char* kSection = "VarnoMP3录音混音器";

TEST(IniRead, CasesAgainstFilesOnDisk) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        const char* section;
        const char* key;
        int want_int;
        const char* want_text;
    };
    // When a value is found, want_int follows its leading digits, so "12abc" gives 12 and "abc" or
    // a quoted path gives 0. The text keeps the whole value with any surrounding quotes removed.
    const Case cases[] = {
        {"missing file", nullptr, "S", "k", -1, ""},
        {"missing key", "[S]\nother=3\n", "S", "k", -1, ""},
        {"missing section", "[T]\nk=3\n", "S", "k", -1, ""},
        {"plain", "[S]\nk=42\n", "S", "k", 42, "42"},
        {"case-insensitive section and key", "[sEcT]\nKeY=7\n", "Sect", "key", 7, "7"},
        {"blanks around names and value", "[ S ]\n  k  =  15  \n", "S", "k", 15, "15"},
        {"crlf lines", "[S]\r\nk=9\r\n", "S", "k", 9, "9"},
        {"negative", "[S]\nk=-5\n", "S", "k", -5, "-5"},
        {"leading number", "[S]\nk=12abc\n", "S", "k", 12, "12abc"},
        {"not a number reads 0", "[S]\nk=abc\n", "S", "k", 0, "abc"},
        {"key of another section", "[A]\nk=1\n[S]\nj=2\n", "S", "k", -1, ""},
        {"Chinese section and key with blanks", "[VarnoMP3录音混音器]\n软件 界面颜色=538680\n",
         kSection, "软件 界面颜色", 538680, "538680"},
        {"quoted text", "[S]\nk=\"/tmp/a b/\"\n", "S", "k", 0, "/tmp/a b/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing-file row relies on fresh_dir returning a folder that holds no orvandi.ini
        // from an earlier row.
        std::string path = fresh_dir("ini") + "orvandi.ini";
        if (c.file) write_text(path, c.file);
        EXPECT_EQ(ini_get_int_in(path, c.section, c.key), c.want_int);
        char buf[300];
        int n = ini_get_string_in(path, c.section, c.key, buf, sizeof buf);
        EXPECT_STREQ(buf, c.want_text);
        // The returned count must equal the length of the expected text, e.g. 2 for "42" and 0
        // when nothing is found.
        EXPECT_EQ(n, static_cast<int>(std::string(c.want_text).size()));
    }
}

// A 400-byte value comes back as 255 bytes even into a 512-byte buffer, so the reader caps values
// at 255. With a 10-byte buffer the count is 9, which leaves room for the terminating zero.
TEST(IniRead, StringIsCutAt255Bytes) {
    std::string path = fresh_dir("ini") + "orvandi.ini";
    write_text(path, "[S]\nk=" + std::string(400, 'x') + "\n");
    char buf[512];
    EXPECT_EQ(ini_get_string_in(path, "S", "k", buf, sizeof buf), 255);
    EXPECT_EQ(std::string(buf), std::string(255, 'x'));
    char small[10];
    EXPECT_EQ(ini_get_string_in(path, "S", "k", small, sizeof small), 9);
}

TEST(IniWrite, CasesAgainstFilesOnDisk) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file yet
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // An update finds "key" in section "s" case-insensitively but keeps the stored spelling "KEY".
    // A new key goes after its section's last entry, before the blank line, and a new section is
    // appended after a blank line.
    const Case cases[] = {
        {"creates the file", nullptr, "S", "k", "1", "[S]\nk=1\n"},
        {"updates in place, keeps the stored key spelling", "[S]\na=1\nKEY=2\nb=3\n", "s", "key",
         "9", "[S]\na=1\nKEY=9\nb=3\n"},
        {"appends to its section", "[S]\na=1\n\n[T]\nb=2\n", "S", "c", "3",
         "[S]\na=1\nc=3\n\n[T]\nb=2\n"},
        {"appends a new section", "[S]\na=1\n", "T", "b", "2", "[S]\na=1\n\n[T]\nb=2\n"},
        {"keeps comments and other sections", "; note\n[S]\na=1\n[U]\nz=0\n", "U", "z", "5",
         "; note\n[S]\na=1\n[U]\nz=5\n"},
        {"Chinese key with blanks", "", kSection, "录音混音 MP3保存路径", "/home/u/录音/",
         "[VarnoMP3录音混音器]\n录音混音 MP3保存路径=/home/u/录音/\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = fresh_dir("ini") + "orvandi.ini";
        if (c.before) write_text(path, c.before);
        ASSERT_TRUE(ini_put_string_in(path, c.section, c.key, c.value));
        // The whole file text is compared, so reformatting any untouched line fails the case. The
        // read-back below then checks that the writer and reader agree.
        EXPECT_EQ(read_text(path), c.after);
        char buf[300];
        ini_get_string_in(path, c.section, c.key, buf, sizeof buf);
        EXPECT_STREQ(buf, c.value);
    }
}

// Writes go to the default path in the KARIVO_HOME folder. Writing -7 over 22050 checks that an
// existing key is overwritten and that negative numbers round-trip.
TEST(IniWrite, IntRoundTripAndDefaultPathUsesProgramDir) {
    ASSERT_TRUE(ini_put_int(kSection, "采样频率", 22050));
    EXPECT_EQ(ini_get_int(kSection, "采样频率"), 22050);
    ASSERT_TRUE(ini_put_int(kSection, "采样频率", -7));
    EXPECT_EQ(ini_get_int(kSection, "采样频率"), -7);
    EXPECT_NE(read_text(ini_default_path()).find("采样频率=-7"), std::string::npos);
    // The default path is KARIVO_HOME plus "/orvandi.ini". The test environment must set
    // KARIVO_HOME, since the getenv result is used directly as a string.
    EXPECT_EQ(ini_default_path(), std::string(getenv("KARIVO_HOME")) + "/orvandi.ini");
}

// /proc refuses new folders and files, so the write has to report false rather than abort.
TEST(IniWrite, UnwritableFolderFailsWithoutCrashing) {
    EXPECT_FALSE(ini_put_string_in("/proc/no-such-dir/orvandi.ini", "S", "k", "v"));
}

}  // namespace
}  // namespace karivo
