#include "korvane/app/ia.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "korvane/app/respostas.hpp"

namespace korvane::app {

std::expected<ClienteIa, std::string> garantir_ia(Contexto&, std::stop_token) {
    // The engine plugs in here: lock `motor_ia`, hand out the running engine's client, or set the
    // status `carregando`, start the engine (iniciar_motor_ia), keep it, give the connection a
    // copy of its client and set `pronta` (or `erro` with the failure's text). This edition has
    // no engine to start, so it answers at once and changes nothing.
    return std::unexpected(std::string(TEXTO_SEM_IA));
}

bool verificar_ociosidade(Estado& estado, Eventos& eventos, Relogio::time_point agora, std::stop_token parada) {
    if (agora - estado.ultimo_uso.copiar() <= LIMITE_OCIOSO) return false;
    std::optional<MotorIa> motor;
    {
        auto guarda = estado.motor_ia.travar(parada);
        if (!guarda) return false;
        motor = std::exchange(**guarda, std::nullopt);
    }
    if (!motor) return false;
    {
        auto guarda = estado.conexao.travar(parada);
        if (guarda && **guarda) (**guarda)->cliente_ia.reset();
    }
    parar_motor_ia(std::move(*motor));
    definir_status_ia(estado, eventos, StatusIa::desligada, std::nullopt);
    return true;
}

void vigiar_ociosidade(Contexto& ctx, std::stop_token parada) {
    std::mutex mutex;
    std::condition_variable_any acordar;
    for (;;) {
        {
            std::unique_lock trava(mutex);
            if (acordar.wait_for(trava, parada, PERIODO_VIGIA, [] { return false; }) || parada.stop_requested())
                return;
        }
        try {
            (void)verificar_ociosidade(ctx.estado, ctx.portas.eventos, Relogio::now(), parada);
        } catch (...) {
            // The watchdog never stops for an error.
        }
    }
}

void tarefa_ia_ao_abrir(Contexto& ctx) {
    // The two values an edition with the model would weigh before starting it ahead of the
    // first request; here they are read and dropped.
    (void)ctx.estado.conta.copiar();
    (void)ctx.estado.modo_definido.copiar();
}

void parar_ia(Contexto& ctx, std::stop_token parada) {
    std::optional<MotorIa> motor;
    {
        auto guarda = ctx.estado.motor_ia.travar(parada);
        if (!guarda) return;
        motor = std::exchange(**guarda, std::nullopt);
    }
    if (motor) parar_motor_ia(std::move(*motor));
}

}  // namespace korvane::app
