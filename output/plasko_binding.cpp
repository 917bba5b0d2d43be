/*
 * Keeps one process-wide binding of the EXE stub library behind a mutex. plasko_bind loads the
 * library and resolves its three exports, plasko_stub_source reads the stub-piece function without
 * locking, and plasko_unbind drops everything. The atomic get_exe_data also serves as the "bound"
 * flag.
 */
#include "output/plasko_binding.h"

#include <atomic>
#include <mutex>

#include "platform/library.h"

namespace karivo {

namespace {

struct PlaskoState {
    std::mutex mutex;
    Library library;
    PlaskoWriteExeDataFn write_exe_data = nullptr;
    PlaskoWriteExeFileFn write_exe_file = nullptr;
    std::atomic<ExeStubPieceFn> get_exe_data{nullptr};
};

PlaskoState& state() {
    static PlaskoState s;
    return s;
}

}  // namespace

int plasko_bind(std::string* message) {
    PlaskoState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.get_exe_data.load()) return 0;
    // Every failure path clears the pointers resolved so far and unloads the library, so a refused
    // bind leaves nothing half bound.
    auto refuse = [&](int code, const char* text) {
        if (message) *message = text;
        s.write_exe_data = nullptr;
        s.write_exe_file = nullptr;
        s.library.unload();
        return code;
    };
    if (!s.library.load(kPlaskoFileName)) return refuse(-1, "load libplasko.so error");
    s.write_exe_data =
        reinterpret_cast<PlaskoWriteExeDataFn>(s.library.symbol("zorv_writeexedata"));
    if (!s.write_exe_data) return refuse(-2, "load proc error");
    s.write_exe_file =
        reinterpret_cast<PlaskoWriteExeFileFn>(s.library.symbol("zorv_writeexefile"));
    if (!s.write_exe_file) return refuse(-3, "load proc error");
    auto get = reinterpret_cast<ExeStubPieceFn>(s.library.symbol("zorv_getexedata"));
    if (!get) return refuse(-4, "load proc error");
    // Stored only after all three lookups succeed, so a lock-free plasko_stub_source never sees a
    // partly bound library.
    s.get_exe_data.store(get);
    if (message) message->clear();
    return 0;
}

ExeStubPieceFn plasko_stub_source() { return state().get_exe_data.load(); }

void plasko_unbind() {
    PlaskoState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Cleared before the library is unloaded, so plasko_stub_source calls made after this point
    // return nullptr.
    s.get_exe_data.store(nullptr);
    s.write_exe_data = nullptr;
    s.write_exe_file = nullptr;
    s.library.unload();
}

}  // namespace karivo
