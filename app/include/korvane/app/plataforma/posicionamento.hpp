// Size and place of the window "main": 256 logical pixels wide, as tall as the work area allows
// up to 560, pinned to the bottom-right corner of the work area. Under Hyprland the work area
// comes from "hyprctl monitors -j" and the window is moved by a compositor rule.
// Pure functions: no GTK, no process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::app::plataforma {

inline constexpr double LARGURA_JANELA = 256.0;
inline constexpr double ALTURA_MAXIMA = 560.0;
inline constexpr double ZOOM_PAGINA = 0.85;
inline constexpr double ESCALA_MINIMA_HYPRLAND = 0.1;
// The compositor knows the window by this class (the program name, see main.cpp).
inline constexpr std::string_view SELETOR_HYPRLAND = "class:^(korvane-desktop)$";

// In logical pixels.
struct AreaTrabalho {
    double x = 0;
    double y = 0;
    double largura = 0;
    double altura = 0;
};

struct Encaixe {
    double largura = 0;
    double altura = 0;
    double x = 0;  // where the top-left corner goes
    double y = 0;
};

// The work area of the first monitor marked "focused": true in the output of
// "hyprctl monitors -j". None when the text is not one JSON value, is not a non-empty array,
// has no focused monitor, or the focused one has no "reserved" array. Members that are
// missing or not numbers count as 0; "scale" is raised to at least 0.1; an odd "transform"
// (90 or 270 degrees) swaps width and height. A "reserved" array shorter than four counts its
// missing edges as 0.
std::optional<AreaTrabalho> area_hyprland(std::string_view saida_hyprctl);

// 256 by min(height, 560), bottom-right corner on the work area's bottom-right corner.
Encaixe encaixar(const AreaTrabalho& area);

// Cuts the fraction toward zero; beyond the range gives the nearest limit, NaN gives 0.
std::int64_t truncar_saturado(double valor);

// "exact X Y,class:^(korvane-desktop)$" with X, Y the encaixe's corner cut to integers.
std::string regra_hyprland(const AreaTrabalho& area);

// The global shortcut can be counted on: it was registered and this is no Wayland session
// (WAYLAND_DISPLAY present, even empty, means Wayland).
constexpr bool atalho_confiavel(bool registrado, bool wayland_presente) {
    return registrado && !wayland_presente;
}

}  // namespace korvane::app::plataforma
