// The engine of the edition without the local model: nothing to start, stop or ask.
#include "korvane/modelo/motor.hpp"

namespace korvane {

std::expected<MotorIa, std::string> iniciar_motor_ia() { return std::unexpected(std::string(TEXTO_SEM_IA)); }

void parar_motor_ia(MotorIa) {}

// No client exists in this edition, so these are never reached; they answer as a model that is
// not there.
std::expected<std::string, std::string> completar_chat(const ClienteIa&, const Json&) {
    return std::unexpected(std::string(TEXTO_SEM_IA));
}

std::expected<Acao, std::string> interpretar_pedido(const ClienteIa&, std::string_view,
                                                    const std::vector<std::string>&) {
    return std::unexpected(std::string(TEXTO_SEM_IA));
}

}  // namespace korvane
