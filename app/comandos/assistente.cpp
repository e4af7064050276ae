// The commands of AI mode that drive the assistant: a typed request (`pedir`), the continuation
// of a choice (`escolher`) and an action the page built itself (`executar`).
//
// All three run on workers and hold the connection lock across the assistant's step and its
// service calls, never while the engine starts. A failure answers its text and leaves the
// pending step as the command found it (`escolher` excepted: it always empties it first).
#include "korvane/app/comandos/assistente.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <korvane/assistente/dialogo.hpp>
#include <korvane/assistente/roteador.hpp>

#include "korvane/app/camada/respostas.hpp"
#include "korvane/app/comandos/ia.hpp"

namespace korvane::app {

namespace {

constexpr std::string_view TEXTO_NADA_PARA_ESCOLHER = "Nada para escolher.";
constexpr std::string_view TEXTO_ACAO_NAO_PERMITIDA = "Ação não permitida.";

// The kinds that `executar` refuses: every kind whose step prepares a write (indices 3 to 9 and
// 13 to 17).
constexpr std::uint32_t TIPOS_RECUSADOS_EXECUTAR = 0x3E3F8;

bool recusado_em_executar(TipoAcao tipo) { return (TIPOS_RECUSADOS_EXECUTAR >> static_cast<unsigned>(tipo)) & 1u; }

std::unexpected<std::string> falha(std::string_view texto) { return std::unexpected(std::string(texto)); }

std::string responder(Estado& estado, Passo passo, std::uint64_t geracao, std::string_view caminho,
                      Relogio::time_point inicio) {
    Resposta resposta{guardar_pendente(estado, std::move(passo), geracao)};
    resposta.caminho = std::string(caminho);
    resposta.ms = milissegundos_desde(inicio);
    return serializar_resposta(resposta);
}

// The note action of a note choice on the picked note, with the connection lock held.
Resultado continuar_nota(Estado& estado, GuardaConexao& conexao, Pendente::EscolherNota notas, std::uint64_t indice,
                         std::uint64_t geracao, Relogio::time_point inicio) {
    NotaResumo escolhida = std::move(notas.itens[indice]);
    auto passo = agir_na_nota(contexto_assistente(**conexao), notas.acao, std::move(escolhida));
    conexao.soltar();
    if (!passo) return std::unexpected(texto_erro_assistente(std::move(passo.error())));
    return responder(estado, std::move(*passo), geracao, "direto", inicio);
}

}  // namespace

Resultado cmd_pedir(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    auto texto = Argumentos("pedir", inv.argumentos).texto("texto");
    if (!texto) return std::unexpected(std::move(texto.error()));
    Estado& estado = ctx.estado;
    marcar_uso(estado);
    const auto inicio = Relogio::now();

    // A request that the rules do not settle needs the engine, before the connection is asked.
    if (!rotear_pedido(*texto)) {
        auto cliente = garantir_ia(ctx, parada);
        if (!cliente) return std::unexpected(std::move(cliente.error()));
    }

    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    const std::uint64_t geracao = estado.geracao.load();
    Conexao& c = ***conexao;
    const ContextoConexao contexto = contexto_assistente(c);

    Acao acao;
    std::string_view caminho = "direto";
    if (auto regra = rotear_pedido(*texto)) {
        acao = std::move(*regra);
    } else if (!c.cliente_ia) {
        return std::unexpected(texto_erro_assistente(ErroAssistente{erro_assistente::PrecisaIa{}}));
    } else {
        // The model is given the account's folder names as they are now.
        if (auto pastas = garantir_pastas(contexto); !pastas)
            return std::unexpected(texto_erro_assistente(erro_de_api(std::move(pastas.error()))));
        auto lida = interpretar_pedido(*c.cliente_ia, *texto, nomes_das_pastas(contexto));
        if (!lida) return std::unexpected(texto_erro_assistente(ErroAssistente{erro_assistente::Ia{lida.error()}}));
        acao = corrigir_acao(*texto, std::move(*lida));
        caminho = "ia";
    }

    std::optional<std::string> copiado;
    if (acao.acao == TipoAcao::adicionar && acao.url.empty()) copiado = ler_area_transferencia(ctx, parada);

    auto passo = executar_acao(std::move(copiado), contexto, acao);
    conexao->soltar();
    if (!passo) return std::unexpected(texto_erro_assistente(std::move(passo.error())));
    return responder(estado, std::move(*passo), geracao, caminho, inicio);
}

Resultado cmd_escolher(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    auto indice = Argumentos("escolher", inv.argumentos).numero("indice");
    if (!indice) return std::unexpected(std::move(indice.error()));
    Estado& estado = ctx.estado;
    marcar_uso(estado);
    const auto inicio = Relogio::now();

    // Out of the slot before anything else: a choice is continued at most once, and whatever
    // waited (a write to confirm included) is gone whatever happens next.
    std::optional<Pendente> pendente = estado.pendente.tomar();

    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    const std::uint64_t geracao = estado.geracao.load();
    // A choice offered under another account is never continued on this one.
    if (!pendente || pendente->geracao != geracao) return falha(TEXTO_NADA_PARA_ESCOLHER);

    if (auto* favoritos = std::get_if<Pendente::EscolherFavorito>(&pendente->passo)) {
        if (*indice >= favoritos->itens.size()) return falha(TEXTO_NADA_PARA_ESCOLHER);
        Favorito escolhido = std::move(favoritos->itens[*indice]);
        auto passo = escolher_favorito(contexto_assistente(***conexao), favoritos->acao, std::move(escolhido));
        conexao->soltar();
        if (!passo) return std::unexpected(texto_erro_assistente(std::move(passo.error())));
        return responder(estado, std::move(*passo), geracao, "direto", inicio);
    }
    auto* notas = std::get_if<Pendente::EscolherNota>(&pendente->passo);
    if (!notas || *indice >= notas->itens.size()) return falha(TEXTO_NADA_PARA_ESCOLHER);

    if (notas->acao.acao == TipoAcao::editar_nota && !(**conexao)->cliente_ia) {
        // The edit may need the model: the engine starts without the connection lock held.
        conexao->soltar();
        auto cliente = garantir_ia(ctx, parada);
        if (!cliente) return std::unexpected(std::move(cliente.error()));
        auto de_novo = travar_conectada(ctx, parada);
        if (!de_novo) return std::unexpected(std::move(de_novo.error()));
        if (estado.geracao.load() != geracao) return falha(TEXTO_NADA_PARA_ESCOLHER);
        return continuar_nota(estado, *de_novo, std::move(*notas), *indice, geracao, inicio);
    }
    return continuar_nota(estado, *conexao, std::move(*notas), *indice, geracao, inicio);
}

Resultado cmd_executar(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    auto acao = Argumentos("executar", inv.argumentos).acao("acao");
    if (!acao) return std::unexpected(std::move(acao.error()));
    Estado& estado = ctx.estado;
    marcar_uso(estado);
    const auto inicio = Relogio::now();
    if (recusado_em_executar(acao->acao)) return falha(TEXTO_ACAO_NAO_PERMITIDA);

    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    const std::uint64_t geracao = estado.geracao.load();
    auto passo = executar_acao(std::nullopt, contexto_assistente(***conexao), *acao);
    conexao->soltar();
    if (!passo) return std::unexpected(texto_erro_assistente(std::move(passo.error())));
    return responder(estado, std::move(*passo), geracao, "direto", inicio);
}

}  // namespace korvane::app
