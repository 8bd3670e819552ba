// Internal to the JPEG codecs: libjpeg reports an error through a callback that must not return. Ours
// jumps back to the setjmp in the function that made the failing call, so only trivially destructible
// objects may live in the frames between the two; whatever owns memory lives outside them.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace ovrano {

struct JpegErrorTrap {
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it is a pointer to the trap
    std::jmp_buf jump;
};

[[noreturn]] inline void JumpOutOfLibjpeg(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
}

// libjpeg's warnings and traces go nowhere: a library never prints.
inline void KeepLibjpegQuiet(j_common_ptr) {}

// Points `err` at the trap's manager, set up to jump out on an error and to print nothing.
inline jpeg_error_mgr* ArmJpegErrorTrap(JpegErrorTrap& trap) {
    jpeg_error_mgr* manager = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JumpOutOfLibjpeg;
    trap.manager.output_message = KeepLibjpegQuiet;
    return manager;
}

} // namespace ovrano
