// One instance per session: the first start takes the application's name on the session bus and
// becomes the running instance; a later start hands its arguments over to the running one and
// ends with status 0. An instance that is quitting lets its name go at once and refuses what is
// handed over to it (it answers STATUS_SAINDO): a start that finds the running instance gone or
// going tries again, and so becomes the running instance itself. A running instance that does not
// answer in time is not asked again.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>

namespace korvane::desktop {

// The running instance's answer to a start handed over while it quits.
inline constexpr int STATUS_SAINDO = 75;

struct Partida {
    // The running instance's application, registered; null when the arguments were handed over.
    GtkApplication* gtk = nullptr;
};

// Registers a new application (made by `criar`, which also connects its signals) as the running
// instance, or hands `argv` (this start's arguments, null-terminated) over to the running one.
// The error is the line to print on standard error when neither could be done.
std::expected<Partida, std::string> registrar_ou_entregar(char** argv, const std::function<GtkApplication*()>& criar);

}  // namespace korvane::desktop
