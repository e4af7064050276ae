// What every command body shares: the context it receives (ports, service origin, state, the
// engine start, the sign-in's limits, the update settings), the reader of its named arguments,
// the taking of the connection lock, the wait for work done on the main thread and the clipboard
// read through it. The command families' own headers build on this one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <korvane/assistente/assistente.hpp>
#include <korvane/atualizacao/atualizador.hpp>
#include <korvane/manual/operacao.hpp>
#include <korvane/modelo/motor.hpp>
#include <korvane/registros/json.hpp>
#include <korvane/registros/registros.hpp>

#include "korvane/app/camada/aplicacao.hpp"
#include "korvane/app/camada/estado.hpp"
#include "korvane/app/portas.hpp"

namespace korvane::app {

// What a command body reaches: the desktop ports, the service origin and the state.
struct Contexto {
    // The update settings start as this build's (configuracao_atualizacao of `o`).
    Contexto(Portas p, std::string o, IniciarMotorIa i = {});
    Portas portas;
    std::string origem;
    // The local AI engine's start; empty in this edition, which has no model (a test may put
    // one there that serves a stand-in server).
    const IniciarMotorIa iniciar_motor;
    // Where background tasks started by a command run (the application's own task set).
    std::function<void(std::function<void(std::stop_token)>)> lancar_tarefa;
    Estado estado;
    // Held (on workers only) across a write or deletion of the stored login together with the
    // check that the account it belongs to is still the connected one, so the store never ends up
    // holding the credential of an account that another activation or a sign-out replaced.
    std::mutex trava_cofre;
    // Limits of the browser sign-in: the wait for the browser's return and the time a
    // connection to the loopback listener has to send its request head.
    struct LimitesEntrada {
        std::chrono::milliseconds espera{std::chrono::seconds(300)};
        std::chrono::milliseconds cabeca{std::chrono::seconds(5)};
    } limites_entrada{};
    // Updates: the updater settings and the desktop's installer, set once before commands run
    // (Aplicacao::configurar_atualizacoes); one installation at a time.
    atualizacao::Configuracao atualizacao;
    Instalador* instalador = nullptr;
    std::atomic<bool> instalando{false};
};

// A command body: its answer, or the text the page shows.
using Corpo = Resultado (*)(Contexto&, const Invocacao&, std::stop_token);

// The named arguments of one command, read before its body runs. Each error is the whole text
// the page shows: it names the command and the argument and carries the reader's message.
class Argumentos {
public:
    Argumentos(std::string_view comando, const Json& valores) : comando_(comando), valores_(valores) {}

    std::expected<std::string, std::string> texto(std::string_view nome) const;
    std::expected<bool, std::string> flag(std::string_view nome) const;
    std::expected<std::uint64_t, std::string> numero(std::string_view nome) const;
    // Absent and null are both "no value".
    std::expected<std::optional<std::uint64_t>, std::string> numero_opcional(std::string_view nome) const;
    std::expected<Acao, std::string> acao(std::string_view nome) const;
    // An object, taken as it is (records read later by their own reader).
    std::expected<Json, std::string> objeto(std::string_view nome) const;
    // A manual-view operation (object or array form).
    std::expected<Manual, std::string> manual(std::string_view nome) const;

private:
    const Json* membro(std::string_view nome) const;
    std::string erro_faltando(std::string_view nome) const;
    std::string erro_invalido(std::string_view nome, std::string_view mensagem) const;

    std::string_view comando_;
    const Json& valores_;
};

// The host of an origin "scheme://host[:port]".
std::string_view host_da_origem(std::string_view origem);

// Posts `trabalho` to the main loop and waits until it has run there. False when it did not run
// before `parada` was requested (already requested: nothing is posted), before `limite` passed
// (none: no limit), or at all because the loop dropped it (the program is closing); the work may
// still run after a false, so it must own what it touches or touch only what outlives the
// posting (the ports). Called on the main thread itself, the loop runs the work before it
// returns: this never waits on itself.
bool esperar_no_thread_principal(LacoPrincipal& laco, std::function<void()> trabalho, std::stop_token parada,
                                 std::optional<std::chrono::milliseconds> limite = std::nullopt);

// The clipboard's text, asked for on the main thread (the only one that may touch it) while the
// calling worker waits for the answer, at most 5 s. A failed read, an answer that does not come
// in time (a main loop that does not run the request, a clipboard owner that does not answer)
// and a stop request all count as no text; an answer that comes later is dropped.
std::optional<std::string> ler_area_transferencia(Contexto& ctx, std::stop_token parada);

// The connection lock with a connection behind it; otherwise the text to answer ("Conecte sua
// chave primeiro.", or the closing text when the program stops first).
using GuardaConexao = TravaAssincrona<std::optional<Conexao>>::Guarda;
std::expected<GuardaConexao, std::string> travar_conectada(Contexto& ctx, std::stop_token parada);
// What the assistant's steps use of a connection; refers to the connection's own members.
ContextoConexao contexto_assistente(Conexao& conexao);

}  // namespace korvane::app
