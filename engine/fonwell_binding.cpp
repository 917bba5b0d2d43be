#include "engine/fonwell_binding.h"

#include "platform/prompt.h"

namespace karivo {

namespace {

constexpr const char* kTitle = "VarnoMP3录音混音器";

int fail(FonwellApi& api, const char* message, int code) {
    api = FonwellApi{};
    message_box(message, kTitle, PromptButtons::kOk, PromptIcon::kError);
    return code;
}

template <typename Fn>
bool look_up(const Library& library, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(library.symbol(name));
    return *fn != nullptr;
}

}  // namespace

int fonwell_bind(FonwellApi& api) {
    api = FonwellApi{};
    if (!api.library.load("libfonwell.so")) return fail(api, "装载动态库libfonwell.so错误", -1);
    const Library& lib = api.library;
    // Looked up in this order; the numbered message names the function group.
    if (!look_up(lib, "zorvmix_begin", &api.zorvmix_begin))
        return fail(api, "取libfonwell.so函数01错误，请检查是否该版本动态库", -2);
    if (!look_up(lib, "zorvmix_close", &api.zorvmix_close))
        return fail(api, "取libfonwell.so函数02错误，请检查是否该版本动态库", -2);
    if (!look_up(lib, "zorvmix_init", &api.zorvmix_init))
        return fail(api, "取libfonwell.so函数03错误，请检查是否该版本动态库", -2);
    if (!look_up(lib, "zorvmix_change", &api.zorvmix_change) ||
        !look_up(lib, "zorvmix_get_dispstatus", &api.zorvmix_get_dispstatus) ||
        !look_up(lib, "zorvmix_setdisp", &api.zorvmix_setdisp) ||
        !look_up(lib, "zorvmix_setecho", &api.zorvmix_setecho) ||
        !look_up(lib, "zorvmix_setiir", &api.zorvmix_setiir) ||
        !look_up(lib, "zorvmix_setlevel", &api.zorvmix_setlevel))
        return fail(api, "取libfonwell.so函数04错误，请检查是否该版本动态库", -2);
    if (!look_up(lib, "zorvmix_datarefresh", &api.zorvmix_datarefresh))
        return fail(api, "取libfonwell.so函数01错误，请检查是否该版本动态库", -2);
    return 0;
}

}  // namespace karivo
