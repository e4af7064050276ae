// Inside the command layer: the context that every command body receives, the readers of the
// named arguments and the command bodies themselves. The dispatch (aplicacao.cpp) reads the
// command table; the page reaches these only through it.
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

#include <korvane/manual/operacao.hpp>
#include <korvane/modelo/motor.hpp>
#include <korvane/servico/api.hpp>
#include <korvane/registros/json.hpp>
#include <korvane/registros/registros.hpp>

#include "korvane/app/camada/aplicacao.hpp"
#include "korvane/app/atualizar.hpp"
#include "korvane/app/camada/estado.hpp"
#include "korvane/app/portas.hpp"

namespace korvane::app {

// What a command body reaches: the desktop ports, the service origin and the state.
struct Contexto {
    Contexto(Portas p, std::string o, IniciarMotorIa i = {})
        : portas(p), origem(std::move(o)), iniciar_motor(std::move(i)) {}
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
    atualizacao::Configuracao atualizacao = configuracao_atualizacao(origem);
    Instalador* instalador = nullptr;
    std::atomic<bool> instalando{false};
};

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

// The connection lock with a connection behind it; otherwise the text to answer ("Conecte sua
// chave primeiro.", or the closing text when the program stops first).
using GuardaConexao = TravaAssincrona<std::optional<Conexao>>::Guarda;
std::expected<GuardaConexao, std::string> travar_conectada(Contexto& ctx, std::stop_token parada);
// What the assistant's steps use of a connection; refers to the connection's own members.
ContextoConexao contexto_assistente(Conexao& conexao);

// ---- connecting -------------------------------------------------------------------------

// Checks a fresh client on the service (GET /eu, then GET /pastas) and, when both succeed,
// makes it the connection: the pending step is emptied, then the connection and the account are
// installed, all while the connection lock is held. With `geracao_inicial`, the connection is
// installed only when no other change of account happened since that generation was read;
// otherwise the client is dropped and the error is TEXTO_SUBSTITUIDA. Success gives the
// generation of the new connection.
// `ao_instalar`, when given, is called with the new generation under the connection lock, just
// before the connection is in place.
std::expected<std::uint64_t, std::string> ativar_conexao(Contexto& ctx, ClienteApi cliente, std::stop_token parada,
                                                std::optional<std::uint64_t> geracao_inicial = std::nullopt,
                                                const std::function<void(std::uint64_t)>& ao_instalar = {});
inline constexpr std::string_view TEXTO_SUBSTITUIDA = "Outra conta foi conectada nesse meio tempo.";

// The start-up restore (runs on a worker).
void restaurar_sessao(Contexto& ctx, bool alternar, std::stop_token parada);

// ---- command bodies ---------------------------------------------------------------------

using Corpo = Resultado (*)(Contexto&, const Invocacao&, std::stop_token);

// Quick commands (the calling thread; they never wait).
Resultado cmd_abrir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_copiar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_cancelar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_esconder(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_precisa_ia(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_definir_modo(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_abrir_chaves(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_cancelar_entrada(Contexto&, const Invocacao&, std::stop_token);

// Account.
Resultado cmd_conectar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_desconectar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_estado_app(Contexto&, const Invocacao&, std::stop_token);
// The browser sign-in (entrada.cpp).
Resultado cmd_entrar_site(Contexto&, const Invocacao&, std::stop_token);

// Listings, note opening, bundles.
Resultado cmd_carregar_tudo(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_links_da_pasta(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_carregar_notas(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_abrir_nota(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pacotes(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pacote(Contexto&, const Invocacao&, std::stop_token);

// The pending step: performs the write that waits for confirmation.
Resultado cmd_confirmar(Contexto&, const Invocacao&, std::stop_token);

// Manual mode: checks one operation of the manual view and leaves its write waiting.
Resultado cmd_manual(Contexto&, const Invocacao&, std::stop_token);

// ---- the folder tree ---------------------------------------------------------------------

// One request of the folder view: records use, takes a copy of the connection's client (the
// lock is released before the request), sends through ClienteApi::requisicao_bruta and gives
// the answer's "data" (null when there is none) or the text to show.
std::expected<Json, std::string> chamar_api(Estado& estado, std::string_view metodo, std::string_view caminho,
                                            const ParesConsulta& consulta, const std::optional<Json>& corpo,
                                            std::stop_token parada);

Resultado cmd_arvore(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pasta_criar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pasta_renomear(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pasta_mover(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pasta_excluir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_item_mover(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_item_excluir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_link_editar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pacote_criar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pacote_carregar(Contexto&, const Invocacao&, std::stop_token);
// Note files (arquivos_nota.cpp): upload of a file the user picked, download and opening.
Resultado cmd_enviar_pdf_nota(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_abrir_pdf_nota(Contexto&, const Invocacao&, std::stop_token);

// Typed requests, choices and given actions (assistente.cpp).
Resultado cmd_pedir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_escolher(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_executar(Contexto&, const Invocacao&, std::stop_token);

// Updates (atualizar.cpp): the check and the installation of a signed package.
Resultado cmd_atualizacao_verificar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_atualizacao_instalar(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
