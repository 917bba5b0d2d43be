/*
 * Fills an EncovaApi by loading the encoder library and resolving its seven entry points, stopping
 * at the first one that cannot be found.
 */
#include "output/encova_binding.h"

#include "platform/prompt.h"

namespace karivo {

namespace {

constexpr const char* kTitle = "VarnoMP3录音混音器";

// Clears api so bound() reports false, shows the error box and hands the code back, so each caller
// can fail in one return expression.
int fail(EncovaApi& api, const char* message, int code) {
    api = EncovaApi{};
    message_box(message, kTitle, PromptButtons::kOk, PromptIcon::kError);
    return code;
}

}  // namespace

int encova_bind(EncovaApi& api) {
    api = EncovaApi{};
    if (!api.library.load("libencova.so")) return fail(api, "装载动态库libencova.so错误", -1);
    const Library& lib = api.library;
    if (!lib.find("encovainit_new", &api.encovainit_new) ||
        !lib.find("encovainit_abr", &api.encovainit_abr) ||
        !lib.find("encovainit_vbr", &api.encovainit_vbr))
        return fail(api, "取函数1错误，请检查是否该版本动态库", -2);
    if (!lib.find("encovacode", &api.encovacode))
        return fail(api, "取函数2错误，请检查是否该版本动态库", -2);
    if (!lib.find("encovaend", &api.encovaend) ||
        !lib.find("encova_vbrheader", &api.encova_vbrheader) ||
        !lib.find("encova_set_tag", &api.encova_set_tag))
        return fail(api, "取函数4错误，请检查是否该版本动态库", -2);
    return 0;
}

}  // namespace karivo
