// A private PulseAudio server for tests: a null sink "nullout" (described as
// "NullOut", its monitor "nullout.monitor"), a null source "nullmic" described as
// "Microphone", and a socket in a fresh temporary folder. start() points
// PULSE_SERVER at it; stop() or the destructor ends it, and should a test crash,
// the server ends itself after ten seconds without clients. Header-only so any test
// folder can use it: #include "tests/platform_audio/pulse_test_server.h".
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/test_env.h"

namespace karivo::test {

class PulseTestServer {
public:
    PulseTestServer() = default;
    ~PulseTestServer() { stop(); }
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    // Starts the server (again, after stop() or kill(), in the same folder). Returns
    // false with the reason in *why when pulseaudio is not installed or does not
    // come up; callers then GTEST_SKIP() with that reason.
    bool start(std::string* why) {
        if (!have_tool("pulseaudio")) {
            *why = "pulseaudio is not installed";
            return false;
        }
        if (dir_.empty()) {
            dir_ = fresh_dir("pulse");
            char cwd[4096];
            if (dir_[0] != '/' && getcwd(cwd, sizeof cwd)) dir_ = std::string(cwd) + "/" + dir_;
        }
        run_command("mkdir -p " + dir_ + "run");
        write_text(dir_ + "pa.conf",
                   "load-module module-null-sink sink_name=nullout "
                   "sink_properties=device.description=NullOut\n"
                   "load-module module-null-source source_name=nullmic description=Microphone\n"
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                       dir_ + "native\n");
        std::string cmd = "cd " + dir_ + " && HOME=" + dir_ + " PULSE_RUNTIME_PATH=" + dir_ +
                          "run pulseaudio --daemonize=yes --system=false --exit-idle-time=10 "
                          "-n -F " +
                          dir_ + "pa.conf >" + dir_ + "pa.log 2>&1";
        if (run_command(cmd) != 0) {
            *why = "pulseaudio did not start: " + read_text(dir_ + "pa.log");
            return false;
        }
        pid_ = 0;
        for (int i = 0; i < 100 && pid_ <= 0; ++i) {
            std::ifstream in(dir_ + "run/pid");
            in >> pid_;
            if (pid_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        struct stat st;
        for (int i = 0; i < 100 && stat((dir_ + "native").c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid_ <= 0 || stat((dir_ + "native").c_str(), &st) != 0) {
            *why = "pulseaudio started but its socket did not appear";
            stop();
            return false;
        }
        setenv("PULSE_SERVER", server().c_str(), 1);
        return true;
    }

    // Ends the server the way a crash does (SIGKILL) and waits until it is gone.
    void kill_now() { end(SIGKILL); }
    // Ends the server in order (SIGTERM, then SIGKILL after 3 s).
    void stop() { end(SIGTERM); }

    std::string server() const { return "unix:" + dir_ + "native"; }
    // Runs pactl against this server; returns its exit status.
    int pactl(const std::string& args, std::string* out = nullptr) const {
        return run_command("PULSE_SERVER=" + server() + " pactl " + args, out);
    }

private:
    static bool gone(long pid) {
        if (::kill(pid_t(pid), 0) != 0) return true;
        // A reaped-late daemon lingers as a zombie; that counts as gone.
        std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_text, comm, state;
        stat_file >> pid_text >> comm >> state;
        return state == "Z";
    }

    void end(int sig) {
        if (pid_ <= 0) return;
        ::kill(pid_t(pid_), sig);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!gone(pid_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!gone(pid_)) {
            ::kill(pid_t(pid_), SIGKILL);
            for (int i = 0; i < 300 && !gone(pid_); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = 0;
        std::remove((dir_ + "run/pid").c_str());
        std::remove((dir_ + "native").c_str());
    }

    std::string dir_;
    long pid_ = 0;
};

}  // namespace karivo::test
