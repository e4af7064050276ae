// Signing in on the service's site: `entrar_site` and `cancelar_entrada`, the sign-in flow, the
// session client and its token refresh.
#include "korvane/app/comandos/entrada.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <korvane/entrada/oauth.hpp>
#include <korvane/entrada/retorno.hpp>
#include <korvane/http/parada.hpp>

#include "korvane/app/camada/credenciais.hpp"
#include "korvane/app/camada/respostas.hpp"
#include "korvane/app/comandos/conexao.hpp"

namespace korvane::app {

namespace {

std::unexpected<std::string> falha(const ErroOAuth& erro) { return std::unexpected(exibir_erro_oauth(erro)); }
std::unexpected<std::string> cancelada() { return falha(ErroOAuth{erro_oauth::Cancelado{}}); }

// Opens the address on the main thread and waits for the outcome. Gives up (as a
// cancellation) when the program closes meanwhile.
std::expected<void, std::string> abrir_no_navegador(Contexto& ctx, std::string endereco, std::stop_token parada) {
    auto resultado = std::make_shared<std::expected<void, std::string>>();
    Abridor& abridor = ctx.portas.abridor;
    const bool aberto = esperar_no_thread_principal(
        ctx.portas.laco,
        [&abridor, resultado, endereco = std::move(endereco)] {
            try {
                *resultado = abridor.abrir_endereco(endereco);
            } catch (...) {
                *resultado = std::unexpected(std::string("não consegui abrir o navegador"));
            }
        },
        std::move(parada));
    if (!aberto) return cancelada();
    return std::move(*resultado);
}

// Stores the cell's session when the connection it belongs to is still the connected one.
// Nothing is stored (and nothing fails) when another account took its place meanwhile. The
// caller holds the cell's lock.
std::expected<void, std::string> guardar_se_atual(Contexto& ctx, const CelulaSessao& celula, std::uint64_t geracao) {
    std::lock_guard cofre(ctx.trava_cofre);
    if (ctx.estado.geracao.load() != geracao) return {};
    return gravar_sessao_site(ctx.portas.cofre, celula.sessao);
}

}  // namespace

std::function<void(std::uint64_t)> vincular(const std::shared_ptr<CelulaSessao>& celula) {
    return [celula](std::uint64_t geracao) { celula->geracao.store(geracao); };
}

Renovacao renovar_sessao(Contexto& ctx, CelulaSessao& celula) {
    std::lock_guard trava(celula.trava);
    // Held until the new session is stored, so that a start made meanwhile reads that one.
    const TravaRenovacao trava_renovacao = TravaRenovacao::tomar(ctx.portas.caminhos, http::parada_da_thread());
    auto acesso = ClienteOAuth(origem_site(ctx.origem)).renovar(celula.sessao);
    if (!acesso) {
        if (const auto* rede = std::get_if<erro_oauth::Rede>(&acesso.error().valor))
            return ErroApi{erro_api::Rede{rede->descricao}};
        return std::nullopt;
    }
    // The old refresh token is spent now: the new tokens are used for this run even when the
    // store refuses them (the next start then asks for a new sign-in).
    celula.sessao.refresh_token = std::move(acesso->refresh_token);
    (void)guardar_se_atual(ctx, celula, celula.geracao.load());
    return std::optional<std::string>(std::move(acesso->access_token));
}

ClienteApi criar_cliente_sessao(Contexto& ctx, const std::shared_ptr<CelulaSessao>& celula, std::string token) {
    // Every copy of the client shares this one callback, and through it the one cell.
    return com_renovacao(criar_cliente_api(std::move(token), ctx.origem),
                         [&ctx, celula]() { return renovar_sessao(ctx, *celula); });
}

std::expected<void, std::string> autorizar_no_site(Contexto& ctx, std::stop_token parada) {
    Estado& estado = ctx.estado;
    // Cancelling counts from the moment the sign-in starts, so that a cancellation during the
    // registration or after the browser's return is not lost.
    const Notificador::Inscricao inscricao = estado.cancelar_login.inscrever();
    const auto cancelado = [&estado, inscricao, parada] {
        return parada.stop_requested() || estado.cancelar_login.esperar(inscricao, Relogio::now(), {});
    };

    const ClienteOAuth oauth(origem_site(ctx.origem));
    std::string client_id;
    if (auto guardada = ler_sessao_site(ctx.portas.cofre)) {
        client_id = std::move(guardada->client_id);
    } else {
        auto registrado = oauth.registrar();
        if (!registrado) return falha(registrado.error());
        client_id = std::move(*registrado);
    }
    if (cancelado()) return cancelada();

    auto ouvinte = OuvinteRetorno::abrir();
    if (!ouvinte) return falha(ouvinte.error());
    const std::string redirecionamento = "http://127.0.0.1:" + std::to_string(ouvinte->porta()) + "/callback";
    const std::string verificador = texto_aleatorio(64);
    const std::string estado_login = texto_aleatorio(32);
    const std::string endereco =
        oauth.endereco_autorizacao(client_id, redirecionamento, estado_login, desafio_pkce(verificador));

    auto aberto = abrir_no_navegador(ctx, endereco, parada);
    if (!aberto) return std::unexpected(std::move(aberto.error()));

    const auto prazo = Relogio::now() + ctx.limites_entrada.espera;
    auto codigo = ouvinte->escutar(estado_login, prazo, cancelado, ctx.limites_entrada.cabeca);
    ouvinte->fechar();
    if (!codigo) return falha(codigo.error());
    if (cancelado()) return cancelada();

    auto acesso = oauth.trocar_codigo(client_id, redirecionamento, *codigo, verificador);
    if (!acesso) return falha(acesso.error());

    // Does the API accept a token of a site sign-in at all? Only a refusal stops here; the
    // activation below reports every other failure.
    {
        auto eu = criar_cliente_api(acesso->access_token, ctx.origem).obter_eu();
        if (!eu && eu.error().eh<erro_api::ChaveInvalida>())
            return std::unexpected(std::string(TEXTO_API_RECUSA_SESSAO));
    }
    if (cancelado()) return cancelada();

    auto celula = std::make_shared<CelulaSessao>(Sessao{client_id, std::move(acesso->refresh_token)},
                                                 estado.geracao.load());
    auto geracao = ativar_conexao(ctx, criar_cliente_sessao(ctx, celula, std::move(acesso->access_token)), parada,
                                  std::nullopt, vincular(celula));
    if (!geracao) return std::unexpected(std::move(geracao.error()));

    // A refresh during the activation may already have replaced the refresh token; none
    // replaces it while it is stored.
    std::expected<void, std::string> guardada;
    {
        std::lock_guard trava(celula->trava);
        guardada = guardar_se_atual(ctx, *celula, *geracao);
    }
    if (!guardada) {
        // The new account is connected for this run although the error is what the page shows:
        // the page reads the state again so that it does not keep showing the former account.
        try {
            ctx.portas.eventos.emitir("estado-mudou", "null");
        } catch (...) {
            // A failed emission is ignored.
        }
        return std::unexpected(std::move(guardada.error()));
    }
    return {};
}

Resultado cmd_entrar_site(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    Estado& estado = ctx.estado;
    if (estado.entrando.trocar(true)) return std::unexpected(std::string(TEXTO_ENTRADA_EM_CURSO));
    struct Limpar {
        Estado& estado;
        ~Limpar() { estado.entrando.guardar(false); }
    };
    std::expected<void, std::string> entrada;
    {
        Limpar limpar{estado};
        entrada = autorizar_no_site(ctx, parada);
    }
    if (!entrada) return std::unexpected(std::move(entrada.error()));
    // The window is on screen before the answer: the page that reads the new state is visible.
    // A program that closes meanwhile ends the wait (the answer then goes to a closing page).
    Janela& janela = ctx.portas.janela;
    (void)esperar_no_thread_principal(ctx.portas.laco, [&janela] { janela.mostrar(); }, std::move(parada));
    return serializar_estado_app(resumo_estado(ctx.estado, static_cast<bool>(ctx.iniciar_motor)));
}

Resultado cmd_cancelar_entrada(Contexto& ctx, const Invocacao&, std::stop_token) {
    ctx.estado.cancelar_login.notificar_todos();
    return std::string("null");
}

}  // namespace korvane::app
