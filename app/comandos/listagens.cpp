// The listings and their reading commands: every bookmark with the folders (`carregar_tudo`), the
// bookmarks of one folder, the notes with their folders and files, one note opened as a dialogue
// step (`abrir_nota`), the bundle list and one bundle. Each runs on a worker and holds the
// connection lock only across its service calls.
#include "korvane/app/comandos/listagens.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <korvane/servico/api.hpp>
#include <korvane/texto/texto.hpp>

#include "korvane/app/camada/respostas.hpp"

namespace korvane::app {

namespace {

Resultado falha(std::string_view texto) { return std::unexpected(std::string(texto)); }

}  // namespace

Resultado cmd_carregar_tudo(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    marcar_uso(ctx.estado);
    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    Conexao& c = ***conexao;
    // The folders read replace the connection's list at once, also when a bookmark page fails.
    auto pastas = recarregar_pastas(contexto_assistente(c));
    if (!pastas) return std::unexpected(texto_erro_api(std::move(pastas.error())));
    auto favoritos = c.cliente.listar_todos_favoritos(FiltroFavoritos{.ordem = Ordem::nome}, 20);
    if (!favoritos) return std::unexpected(texto_erro_api(std::move(favoritos.error())));
    std::string tudo = serializar_tudo(c.pastas, *favoritos);
    conexao->soltar();
    return tudo;
}

Resultado cmd_links_da_pasta(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    auto pasta = Argumentos("links_da_pasta", inv.argumentos).numero_opcional("pasta");
    if (!pasta) return std::unexpected(std::move(pasta.error()));
    marcar_uso(ctx.estado);
    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    FiltroFavoritos filtro{.pasta = texto_numero_ou(*pasta, "sem-pasta"), .ordem = Ordem::nome};
    auto favoritos = (***conexao).cliente.listar_todos_favoritos(filtro, 5);
    conexao->soltar();
    if (!favoritos) return std::unexpected(texto_erro_api(std::move(favoritos.error())));
    return serializar_favoritos(*favoritos);
}

Resultado cmd_carregar_notas(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    marcar_uso(ctx.estado);
    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    const ClienteApi& cliente = (***conexao).cliente;
    auto pastas = cliente.listar_pastas_notas();
    if (!pastas) return std::unexpected(texto_erro_api(std::move(pastas.error())));
    auto notas = cliente.listar_todas_notas();
    if (!notas) return std::unexpected(texto_erro_api(std::move(notas.error())));
    std::vector<ArquivoNota> arquivos;
    Uso uso;
    auto lidos = cliente.listar_arquivos_notas();
    conexao->soltar();
    if (lidos) {
        arquivos = std::move(lidos->dados);
        uso = {lidos->meta.usado, lidos->meta.cota};
    } else if (lidos.error().eh<erro_api::ChaveInvalida>()) {
        return falha(TEXTO_CHAVE_INVALIDA);
    }
    // Any other failure of the file list leaves it empty: the notes still open.
    return serializar_notas(pastas->dados, *notas, arquivos, uso);
}

Resultado cmd_abrir_nota(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    auto id = Argumentos("abrir_nota", inv.argumentos).numero("id");
    if (!id) return std::unexpected(std::move(id.error()));
    marcar_uso(ctx.estado);
    const auto inicio = Relogio::now();
    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    const std::uint64_t geracao = ctx.estado.geracao.load();
    auto nota = (***conexao).cliente.obter_nota(*id);
    conexao->soltar();
    if (!nota) return std::unexpected(texto_erro_api(std::move(nota.error())));
    // Opening a note is a dialogue step: whatever waited for confirmation or a choice is gone.
    Resposta resposta{guardar_pendente(ctx.estado,
                                       passo::Nota{std::move(nota->titulo), std::move(nota->conteudo),
                                                   std::move(nota->link), std::move(nota->pasta)},
                                       geracao)};
    resposta.ms = milissegundos_desde(inicio);
    return serializar_resposta(resposta);
}

Resultado cmd_pacotes(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    marcar_uso(ctx.estado);
    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    auto pacotes = (***conexao).cliente.listar_pacotes();
    conexao->soltar();
    if (!pacotes) return std::unexpected(texto_erro_api(std::move(pacotes.error())));
    return serializar_pacotes(*pacotes);
}

Resultado cmd_pacote(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    auto lido = Argumentos("pacote", inv.argumentos).texto("identificador");
    if (!lido) return std::unexpected(std::move(lido.error()));
    const std::string_view identificador = aparar_espacos(*lido);
    // A refused identifier neither counts as use nor waits for the connection.
    if (!validar_identificador_pacote(identificador)) return falha(TEXTO_IDENTIFICADOR_PACOTE);
    marcar_uso(ctx.estado);
    auto conexao = travar_conectada(ctx, parada);
    if (!conexao) return std::unexpected(std::move(conexao.error()));
    auto pacote = (***conexao).cliente.obter_pacote(identificador);
    conexao->soltar();
    if (!pacote) return std::unexpected(texto_erro_api(std::move(pacote.error())));
    return serializar_pacote(*pacote);
}

}  // namespace korvane::app
