// Size and place of the window: the work area read from hyprctl's monitor list, the fit in the
// bottom-right corner, and the Hyprland window rule. Pure functions.
#include "korvane/app/plataforma/posicionamento.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <korvane/registros/json.hpp>

namespace korvane::app::plataforma {
namespace {

// A missing member, or one that is not a number, reads as 0.
double numero(const Json& objeto, const char* membro) {
    auto it = objeto.find(membro);
    if (it == objeto.end() || !it->is_number()) return 0.0;
    return it->get<double>();
}

double numero(const Json& valor) { return valor.is_number() ? valor.get<double>() : 0.0; }

bool rotacionado(const Json& monitor) {
    auto it = monitor.find("transform");
    if (it == monitor.end()) return false;
    // An odd transform is taken as rotated, which swaps width and height below.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() % 2 == 1;
    if (it->is_number_integer()) return it->get<std::int64_t>() % 2 == 1;  // negative: -1, never 1
    return false;
}

}  // namespace

std::optional<AreaTrabalho> area_hyprland(std::string_view saida_hyprctl) {
    auto lido = analisar_json(saida_hyprctl);
    if (!lido || !lido->is_array() || lido->empty()) return std::nullopt;
    // The first monitor marked focused is used; no focused monitor, or no "reserved" array, gives
    // no area.
    const Json* focado = nullptr;
    for (const auto& elemento : *lido) {
        if (!elemento.is_object()) continue;
        auto it = elemento.find("focused");
        if (it != elemento.end() && it->is_boolean() && it->get<bool>()) {
            focado = &elemento;
            break;
        }
    }
    if (!focado) return std::nullopt;
    auto reservado = focado->find("reserved");
    if (reservado == focado->end() || !reservado->is_array()) return std::nullopt;
    double borda[4] = {0, 0, 0, 0};
    // Up to four reserved margins are read, used as left, top, right and bottom by the sums below;
    // missing ones stay 0.
    for (std::size_t i = 0; i < 4 && i < reservado->size(); ++i) borda[i] = numero((*reservado)[i]);

    // The floor keeps a missing or zero scale from dividing by zero. Example: width 2560, height
    // 1440, scale 2 and reserved [0, 40, 0, 0] at (0, 0) give x 0, y 40, width 1280 and height
    // 680. The margins are not divided by the scale.
    const double escala = std::max(numero(*focado, "scale"), ESCALA_MINIMA_HYPRLAND);
    double largura = numero(*focado, "width");
    double altura = numero(*focado, "height");
    if (rotacionado(*focado)) std::swap(largura, altura);
    return AreaTrabalho{
        .x = numero(*focado, "x") + borda[0],
        .y = numero(*focado, "y") + borda[1],
        .largura = largura / escala - borda[0] - borda[2],
        .altura = altura / escala - borda[1] - borda[3],
    };
}

Encaixe encaixar(const AreaTrabalho& area) {
    // The height is capped but the width is fixed, so an area narrower than the window puts x left
    // of area.x. The right and bottom edges line up with the area's.
    const double altura = std::min(area.altura, ALTURA_MAXIMA);
    return Encaixe{
        .largura = LARGURA_JANELA,
        .altura = altura,
        .x = area.x + area.largura - LARGURA_JANELA,
        .y = area.y + area.altura - altura,
    };
}

std::int64_t truncar_saturado(double valor) {
    using limites = std::numeric_limits<std::int64_t>;
    if (std::isnan(valor)) return 0;
    // 2^63 is exact as a double; anything at or above it does not fit.
    if (valor >= 9223372036854775808.0) return limites::max();
    if (valor <= -9223372036854775808.0) return limites::min();
    // Example: 12.9 gives 12 and -12.9 gives -12; the bounds above keep the cast from overflowing.
    return static_cast<std::int64_t>(valor);  // conversion cuts toward zero
}

std::string regra_hyprland(const AreaTrabalho& area) {
    const Encaixe encaixe = encaixar(area);
    // Example: a fit at x 1000.7, y 40 gives "exact 1000 40," followed by the selector.
    std::string regra = "exact ";
    regra += std::to_string(truncar_saturado(encaixe.x));
    regra += ' ';
    regra += std::to_string(truncar_saturado(encaixe.y));
    regra += ',';
    regra += SELETOR_HYPRLAND;
    return regra;
}

}  // namespace korvane::app::plataforma
