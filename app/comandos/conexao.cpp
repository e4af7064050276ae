// Account and connection: the activation step, `conectar`, `desconectar`, `estado_app`,
// `abrir_chaves` and the start-up restore of the stored login (a key, or a site session).
#include "korvane/app/comandos/conexao.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <korvane/entrada/oauth.hpp>
#include <korvane/texto/texto.hpp>

#include "korvane/app/camada/credenciais.hpp"
#include "korvane/app/camada/respostas.hpp"
#include "korvane/app/comandos/entrada.hpp"

namespace korvane::app {

std::expected<std::uint64_t, std::string> ativar_conexao(Contexto& ctx, ClienteApi cliente, std::stop_token parada,
                                                         std::optional<std::uint64_t> geracao_inicial,
                                                         const std::function<void(std::uint64_t)>& ao_instalar) {
    Estado& estado = ctx.estado;
    // No lock is held during the two requests: the previous connection keeps working until the
    // new credential has passed both.
    auto eu = cliente.obter_eu();
    if (!eu) return std::unexpected(texto_erro_api(std::move(eu.error())));

    std::optional<ClienteIa> cliente_ia;
    {
        auto motor = estado.motor_ia.travar(parada);
        if (!motor) return std::unexpected(std::string(TEXTO_FECHANDO));
        if (**motor) cliente_ia = (**motor)->cliente;
    }

    std::optional<Conexao> nova(Conexao{std::move(cliente), {}, std::move(cliente_ia), eu->permissoes});
    auto pastas = recarregar_pastas(contexto_assistente(*nova));
    if (!pastas) return std::unexpected(texto_erro_api(std::move(pastas.error())));

    auto conexao = estado.conexao.travar(parada);
    if (!conexao) return std::unexpected(std::string(TEXTO_FECHANDO));
    if (geracao_inicial && estado.geracao.load() != *geracao_inicial)
        return std::unexpected(std::string(TEXTO_SUBSTITUIDA));
    // The pending step of the previous account goes before the new connection is in place, so
    // that no confirmation can ever carry it out on the new account. The account record changes
    // under the same lock, so connection and account always belong together.
    limpar_pendente(estado);
    const std::uint64_t geracao = estado.geracao.load() + 1;
    if (ao_instalar) ao_instalar(geracao);
    estado.geracao.store(geracao);
    std::swap(**conexao, nova);
    estado.conta.guardar(std::move(*eu));
    conexao->soltar();
    return geracao;  // the previous connection (now in `nova`) is released outside the lock
}

Resultado cmd_conectar(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos args("conectar", inv.argumentos);
    auto chave_lida = args.texto("chave");
    if (!chave_lida) return std::unexpected(std::move(chave_lida.error()));
    const std::string chave(aparar_espacos(*chave_lida));
    if (!chave.starts_with(PREFIXO_CHAVE)) return std::unexpected(texto_prefixo_chave());

    auto geracao = ativar_conexao(ctx, criar_cliente_api(chave, ctx.origem), parada);
    if (!geracao) return std::unexpected(std::move(geracao.error()));

    {
        std::lock_guard trava(ctx.trava_cofre);
        // A later activation or a sign-out has replaced this connection meanwhile: its own
        // credential (or none) is what the next start must find, not this key.
        if (ctx.estado.geracao.load() == *geracao) {
            auto gravado = gravar_cofre(ctx.portas.cofre, ENTRADA_CHAVE, chave);
            if (!gravado) return std::unexpected(std::move(gravado.error()));
            (void)apagar_cofre(ctx.portas.cofre, ENTRADA_SESSAO);
        }
    }
    return serializar_estado_app(resumo_estado(ctx.estado, static_cast<bool>(ctx.iniciar_motor)));
}

Resultado cmd_desconectar(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    Estado& estado = ctx.estado;
    std::optional<Conexao> anterior;
    std::expected<void, std::string> chave;
    std::expected<void, std::string> sessao;
    {
        // The connection lock first, the store's second: a token refresh inside a command that
        // holds the connection takes the store's lock too, in the same order.
        auto conexao = estado.conexao.travar(parada);
        if (!conexao) return std::unexpected(std::string(TEXTO_FECHANDO));
        std::lock_guard cofre(ctx.trava_cofre);
        // Both deletions are tried whatever the first one gave.
        chave = apagar_cofre(ctx.portas.cofre, ENTRADA_CHAVE);
        sessao = apagar_cofre(ctx.portas.cofre, ENTRADA_SESSAO);
        std::swap(**conexao, anterior);
        estado.geracao.store(estado.geracao.load() + 1);
        estado.conta.guardar(std::nullopt);
        limpar_pendente(estado);
    }
    anterior.reset();

    // Signed out for this run; but a credential left in the store would connect the account
    // again at the next start, so that must not pass for success.
    if (!chave || !sessao) {
        std::string texto(TEXTO_SAIDA_SEM_APAGAR);
        texto += !chave ? chave.error() : sessao.error();
        return std::unexpected(std::move(texto));
    }
    return std::string("null");
}

Resultado cmd_estado_app(Contexto& ctx, const Invocacao&, std::stop_token) {
    return serializar_estado_app(resumo_estado(ctx.estado, static_cast<bool>(ctx.iniciar_motor)));
}

Resultado cmd_abrir_chaves(Contexto& ctx, const Invocacao&, std::stop_token) {
    std::string endereco = "https://";
    endereco += host_da_origem(ctx.origem);
    endereco += "/perfil/chaves-api";
    auto aberto = ctx.portas.abridor.abrir_endereco(endereco);
    if (!aberto) return std::unexpected(std::move(aberto.error()));
    return std::string("null");
}

namespace {

// The stored site session: its refresh token is exchanged first; the new session must be stored
// before the connection is made with it (the old refresh token is spent). `trava` is held until
// then.
bool restaurar_sessao_site(Contexto& ctx, const Sessao& sessao, std::uint64_t geracao_inicial,
                           std::stop_token parada, TravaRenovacao trava) {
    auto acesso = ClienteOAuth(origem_site(ctx.origem)).renovar(sessao);
    if (!acesso) return false;
    auto celula = std::make_shared<CelulaSessao>(Sessao{sessao.client_id, std::move(acesso->refresh_token)},
                                                 geracao_inicial);
    {
        std::lock_guard cofre(ctx.trava_cofre);
        // Someone connected or signed out meanwhile: what they left in the store stays.
        if (ctx.estado.geracao.load() != geracao_inicial) return false;
        if (!gravar_sessao_site(ctx.portas.cofre, celula->sessao)) return false;
    }
    trava.soltar();
    return ativar_conexao(ctx, criar_cliente_sessao(ctx, celula, std::move(acesso->access_token)), parada,
                          geracao_inicial, vincular(celula))
        .has_value();
}

}  // namespace

void restaurar_sessao(Contexto& ctx, bool alternar, std::stop_token parada) {
    // Whatever connects or signs out from here on takes precedence over what is restored.
    const std::uint64_t geracao_inicial = ctx.estado.geracao.load();
    bool restaurada = false;
    try {
        // An instance that is ending may be refreshing the stored session: what it stores is
        // what this one reads.
        TravaRenovacao trava = TravaRenovacao::tomar(ctx.portas.caminhos, parada);
        std::optional<std::string> chave = ler_cofre(ctx.portas.cofre, ENTRADA_CHAVE);
        const std::optional<Sessao> sessao = ler_sessao_site(ctx.portas.cofre);
        if (chave) {
            trava.soltar();
            // Only the key is tried, and an error text of the restore is never shown.
            restaurada = ativar_conexao(ctx, criar_cliente_api(std::move(*chave), ctx.origem), parada,
                                        geracao_inicial)
                             .has_value();
        } else if (sessao) {
            restaurada = restaurar_sessao_site(ctx, *sessao, geracao_inicial, parada, std::move(trava));
        }
    } catch (...) {
        restaurada = false;
    }
    try {
        ctx.portas.eventos.emitir("estado-mudou", "null");
    } catch (...) {
        // A failed emission is ignored.
    }
    if ((!restaurada || alternar) && !parada.stop_requested()) {
        Janela& janela = ctx.portas.janela;
        ctx.portas.laco.no_thread_principal([&janela] { janela.mostrar(); });
    }
}

}  // namespace korvane::app
