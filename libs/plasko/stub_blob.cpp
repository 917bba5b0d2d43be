// The padded player program, included as read-only data when the library is built.
#include <cstdint>

asm(".pushsection .rodata.karivo_stub,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl karivo_plasko_stub_begin\n"
    ".hidden karivo_plasko_stub_begin\n"
    "karivo_plasko_stub_begin:\n"
    ".incbin \"" KARIVO_STUB_FILE
    "\"\n"
    ".globl karivo_plasko_stub_end\n"
    ".hidden karivo_plasko_stub_end\n"
    "karivo_plasko_stub_end:\n"
    ".popsection\n");
