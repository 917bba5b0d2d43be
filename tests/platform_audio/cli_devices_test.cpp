// karivo-cli devices on the virtual backend and on a private PulseAudio server.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/platform_audio/pulse_test_server.h"
#include "tests/support/test_env.h"

namespace karivo {
namespace {

// The tool is looked up beside the test binaries, and each test skips rather than fails when it is
// not built.
std::string cli_path() { return test::bin_dir() + "/karivo-cli"; }

TEST(CliDevices, ListsTheVirtualLines) {
    if (access(cli_path().c_str(), X_OK) != 0) GTEST_SKIP() << "karivo-cli is not built";
    std::string out;
    // KARIVO_VIRTUAL_LINES names the virtual backend's recording lines in order. The expected text
    // has the first line chosen for recording, with both lines at 49152 of 0..65535.
    ASSERT_EQ(test::run_command("KARIVO_VIRTUAL_LINES='Microphone,Line In' " + cli_path() +
                                    " --audio virtual devices",
                                &out),
              0);
    EXPECT_EQ(out,
              "backend: virtual\n"
              "output devices: 1\n"
              "recording lines: 2\n"
              "0: Microphone, 2 channels, volume 0..65535, current 49152 [recording]\n"
              "1: Line In, 2 channels, volume 0..65535, current 49152\n");
}

TEST(CliDevices, ListsThePulseServersLinesAndFailsWithoutAServer) {
    if (access(cli_path().c_str(), X_OK) != 0) GTEST_SKIP() << "karivo-cli is not built";
    test::PulseTestServer server;
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    std::string out;
    // env -u removes KARIVO_AUDIO so the tool picks its backend itself, and PULSE_SERVER points it
    // at the private server.
    ASSERT_EQ(test::run_command("env -u KARIVO_AUDIO PULSE_SERVER=" + server.server() + " " +
                                    cli_path() + " devices",
                                &out),
              0);
    // Line order on the server is not fixed, so each line is searched for without its index. Pulse
    // volumes run 0..65536, unlike the virtual range.
    EXPECT_NE(out.find("backend: pulse\noutput devices: 1\nrecording lines: 2\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(": Wave Out Mix (NullOut), 2 channels, volume 0..65536, current 65536"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(": Microphone, 2 channels, volume 0..65536, current 65536 [recording]"),
              std::string::npos)
        << out;
    server.stop();
    // Once the server is stopped, the same command must exit with status 1. Its error output is
    // discarded.
    EXPECT_EQ(test::run_command("env -u KARIVO_AUDIO PULSE_SERVER=" + server.server() + " " +
                                    cli_path() + " devices 2>/dev/null",
                                &out),
              1)
        << "exit status 1 without a sound server";
}

}  // namespace
}  // namespace karivo
