// Opening the display within a bound. A display server can take a connection and never answer
// it, and so can the accessibility bus that the toolkit connects to as it starts; GTK would then
// wait for ever, with nothing on the screen.
#pragma once

#include <chrono>

namespace korvane::desktop {

inline constexpr std::chrono::seconds LIMITE_TELA{10};
// Longer than the bus's own 25 s wait for the accessibility service, which a slow session takes.
inline constexpr std::chrono::seconds LIMITE_GTK{60};

// Opens the display (gdk_init_check) within LIMITE_TELA, then starts the rest of the toolkit
// (gtk_init_check) within LIMITE_GTK. Past the first bound, prints "<quem>: a tela <DISPLAY> não
// respondeu em 10 s" on standard error, past the second "<quem>: a tela <DISPLAY> ou o barramento
// de acessibilidade não respondeu em 60 s", and ends the process with `status`.
bool abrir_tela(const char* quem, int status);

}  // namespace korvane::desktop
