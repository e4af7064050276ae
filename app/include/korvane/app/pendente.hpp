// A write that waits for `confirmar`. The assistant and manual mode build it, only
// `confirmar` performs it.
//
// For now it carries only what the command layer shows: the confirmation question. The
// pending-writes work replaces this struct with the 21 kinds of write; nothing in the command
// layer looks inside it beyond moving it in and out of the state.
#pragma once

#include <string>

namespace korvane::app {

struct AcaoPendente {
    std::string pergunta;
    bool operator==(const AcaoPendente&) const = default;
};

}  // namespace korvane::app
