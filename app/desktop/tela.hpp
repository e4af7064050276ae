// Opening the display within a bound. A display server can take a connection and never answer
// it; GTK would then wait for ever, with nothing on the screen.
#pragma once

#include <chrono>

namespace korvane::desktop {

inline constexpr std::chrono::seconds LIMITE_TELA{10};

// Opens the display (gdk_init_check) within LIMITE_TELA, then starts the rest of the toolkit
// (gtk_init_check) without a bound. Past the bound, prints "<quem>: a tela <DISPLAY> não
// respondeu em 10 s" on standard error and ends the process with `status`.
bool abrir_tela(const char* quem, int status);

}  // namespace korvane::desktop
