// The site-saving step.
#include "korvane/assistente/salvar_site.hpp"

#include <utility>
#include <vector>

#include "korvane/servico/titulo.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

// Longest title put into the pending add; a longer one, whether given or fetched, is cut to this
// length when the add is built.
constexpr std::size_t TAMANHO_TITULO = 255;
// How much of a rejected link is quoted back in the message that says it is not a site address.
constexpr std::size_t TRECHO_LINK = 80;

std::string_view sem_barras_finais(std::string_view texto) {
    while (texto.ends_with('/')) texto.remove_suffix(1);
    return texto;
}

// Built by appends: g++ 12 at -O3 takes the concatenation for an overlapping copy and warns.
Passo nao_parece_site(std::string_view link) {
    std::string texto = "\"";
    texto += nome_de_fora(cortar(link, TRECHO_LINK));
    texto += "\" não parece um endereço de site (só http e https).";
    return passo::Mensagem{std::move(texto)};
}

}  // namespace

// The link comes from the action or else the clipboard and is checked, titled and compared with
// saved bookmarks of the same host. The result is a confirmation step carrying the pending add,
// not a saved bookmark. A failed listing or folder load becomes an API error, while a bad link
// becomes a message step.
ResultadoAssistente<Passo> guardar_site(const ContextoConexao& conexao, const Acao& acao,
                                        const std::optional<std::string>& texto_copiado) {
    // The action's link as given; the clipboard's trimmed.
    std::string_view link = acao.url;
    // The clipboard is read only when the action has no URL; clipboard text that is all blanks
    // trims to empty and gets the "copy a link" message.
    if (link.empty() && texto_copiado) link = aparar_espacos(*texto_copiado);
    if (link.empty()) return passo::Mensagem{"Copie um link e peça de novo."};

    const std::string endereco = completar_url(link);
    // Spaces are tested on the link as given and the scheme on the completed address; either
    // failure quotes the raw link, not the completed one.
    if (contem_espaco(link) || !validar_url_site(endereco)) return nao_parece_site(link);
    // An address the normalizer rejects leaves this empty, which skips the same-host search and
    // leaves an empty title as the last fallback.
    const std::string dominio = normalizar_url(endereco).value_or("");

    std::string titulo = acao.titulo;
    // A title from the action wins; otherwise the page's fetched title is used, and failing that
    // the domain.
    if (titulo.empty()) titulo = buscar_titulo(endereco).value_or(dominio);

    // Saved bookmarks of exactly this host, in the service's order.
    std::vector<Favorito> mesmo_site;
    if (!dominio.empty()) {
        // The search by domain text can match other hosts, so results are kept only when their
        // normalized URL equals this domain.
        auto achados = conexao.cliente.listar_todos_favoritos(FiltroFavoritos{.busca = dominio}, PAGINAS_MESMO_SITE);
        if (!achados) return std::unexpected(erro_de_api(std::move(achados.error())));
        for (auto& favorito : *achados)
            if (normalizar_url(favorito.url) == dominio) mesmo_site.push_back(std::move(favorito));
    }

    std::optional<std::string> aviso;
    for (const auto& favorito : mesmo_site) {
        // A match only produces a warning, and the link is still offered. Only the first match in
        // the service's order is named.
        if (sem_barras_finais(favorito.url) == sem_barras_finais(endereco)) {
            aviso = "Atenção: você já tem esse link (\"" + nome_de_fora(favorito.titulo) + "\"" +
                    sufixo_em_pasta(favorito) + ").";
            break;
        }
    }

    // This must succeed before the destination folder is resolved from the connection.
    if (auto carregadas = garantir_pastas(conexao); !carregadas)
        return std::unexpected(erro_de_api(std::move(carregadas.error())));

    std::string nome_pasta = acao.pasta;
    if (nome_pasta.empty()) {
        // With no folder asked for, the first same-host bookmark that has a folder supplies its
        // name.
        for (const auto& favorito : mesmo_site) {
            if (favorito.pasta) {
                nome_pasta = favorito.pasta->nome;
                break;
            }
        }
    }
    DestinoPasta destino = resolver_pasta_destino(conexao, nome_pasta);

    pendente::AdicionarLink adicionar;
    adicionar.dados.titulo = cortar(titulo, TAMANHO_TITULO);
    adicionar.dados.url = endereco;
    adicionar.dados.pasta = std::move(destino.pasta);
    adicionar.nome_pasta = std::move(destino.nome_pasta);
    adicionar.nova = destino.nova;
    adicionar.aviso = std::move(aviso);
    return passo::Confirmar{std::move(adicionar)};
}

}  // namespace korvane
