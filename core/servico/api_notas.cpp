// Note, note-folder and note-file operations of the service client.
#include <algorithm>

#include "korvane/servico/api.hpp"
#include "korvane/texto/texto.hpp"
#include "api_interno.hpp"

namespace korvane {

namespace {

using namespace api_interno;

// Caps listar_todas_notas at 10 full pages, so at most 1000 summaries.
constexpr std::uint32_t PAGINAS_DE_NOTAS = 10;

std::string rota_nota(std::uint64_t id) { return "/notas/" + numero(id); }

}  // namespace

// ---- notes ------------------------------------------------------------------------------

ResultadoApi<ComMeta<std::vector<NotaResumo>>> ClienteApi::listar_notas(std::uint32_t limite, std::uint32_t pagina,
                                                                        std::optional<std::string_view> busca) const {
    Requisicao requisicao = pedido(Metodo::GET, "/notas");
    // Same clamping as the bookmark list: 0 becomes 1 and anything above PAGINA_CHEIA becomes 100.
    requisicao.consulta.emplace_back("limite", numero(limite == 0 ? 1 : std::min(limite, PAGINA_CHEIA)));
    requisicao.consulta.emplace_back("pagina", numero(pagina == 0 ? 1 : pagina));
    // A blank search is dropped and a long one is shortened by acrescentar_busca.
    acrescentar_busca(requisicao.consulta, busca);
    return ler_resposta(requisicao, &ler_lista_notas_resumo);
}

ResultadoApi<std::vector<NotaResumo>> ClienteApi::listar_todas_notas() const {
    auto primeira = listar_notas(PAGINA_CHEIA, 1, std::nullopt);
    if (!primeira) return std::unexpected(std::move(primeira.error()));
    std::vector<NotaResumo> todas = std::move(primeira->dados);
    // With 4 pages reported, pages 2 to 4 follow the first; beyond 10 pages the rest are not read.
    // An error on any page discards what was gathered.
    const std::uint32_t ultima = std::min(primeira->meta.paginas, PAGINAS_DE_NOTAS);
    if (ultima > 1) todas.reserve(std::size_t{ultima} * PAGINA_CHEIA);
    for (std::uint32_t pagina = 2; pagina <= ultima; ++pagina) {
        auto seguinte = listar_notas(PAGINA_CHEIA, pagina, std::nullopt);
        if (!seguinte) return std::unexpected(std::move(seguinte.error()));
        std::move(seguinte->dados.begin(), seguinte->dados.end(), std::back_inserter(todas));
    }
    return todas;
}

ResultadoApi<Nota> ClienteApi::obter_nota(std::uint64_t id) const {
    return ler_dados(pedido(Metodo::GET, rota_nota(id)), &ler_nota);
}

ResultadoApi<Nota> ClienteApi::criar_nota(std::string_view titulo, std::string_view conteudo,
                                          const std::optional<std::string>& pasta) const {
    Json corpo = Json::object();
    corpo["titulo"] = std::string(titulo);
    corpo["conteudo"] = std::string(conteudo);
    // "pasta" goes out only when given, so without it the body holds just title and content.
    if (pasta) corpo["pasta"] = *pasta;
    return ler_dados(pedido_json(Metodo::POST, "/notas", std::move(corpo)), &ler_nota);
}

ResultadoApi<Nota> ClienteApi::atualizar_nota(std::uint64_t id, const std::optional<std::string>& titulo,
                                              const std::optional<std::string>& pasta,
                                              const std::optional<ConteudoNota>& conteudo) const {
    // Only the fields that are given go into the PATCH body. With all three absent the body is an
    // empty object.
    Json corpo = Json::object();
    if (titulo) corpo["titulo"] = *titulo;
    if (pasta) corpo["pasta"] = *pasta;
    if (conteudo) {
        corpo["conteudo"] = conteudo->texto;
        // The text and its mode travel together: "acrescentar" when ModoNota::acrescentar,
        // "substituir" for any other mode.
        corpo["modo"] = conteudo->modo == ModoNota::acrescentar ? "acrescentar" : "substituir";
    }
    return ler_dados(pedido_json(Metodo::PATCH, rota_nota(id), std::move(corpo)), &ler_nota);
}

ResultadoApi<void> ClienteApi::excluir_nota(std::uint64_t id) const {
    // Any data in the response is not parsed; only success or the error is returned.
    return enviar_ignorando_dados(pedido(Metodo::DELETE, rota_nota(id)));
}

// ---- note folders -----------------------------------------------------------------------

ResultadoApi<ComMeta<std::vector<PastaNota>>> ClienteApi::listar_pastas_notas() const {
    return ler_resposta(pedido(Metodo::GET, "/pastas-notas"), &ler_lista_pastas_nota);
}

ResultadoApi<std::optional<PastaNota>> ClienteApi::achar_pasta_nota(std::optional<std::uint64_t> id,
                                                                    std::string_view nome) const {
    // Searches only the single listing request, which sends no page or limit parameters.
    auto lista = listar_pastas_notas();
    if (!lista) return std::unexpected(std::move(lista.error()));
    for (auto& pasta : lista->dados) {
        // An id, when given, takes precedence and the name is ignored. Otherwise mesmo_nome
        // decides. The first match wins.
        if (id ? pasta.id == *id : mesmo_nome(pasta.nome, nome)) return std::optional<PastaNota>(std::move(pasta));
    }
    // No match gives an empty optional, which is a success and distinct from an error.
    return std::optional<PastaNota>();
}

ResultadoApi<PastaNota> ClienteApi::criar_pasta_notas(std::string_view nome) const {
    return ler_dados(pedido_json(Metodo::POST, "/pastas-notas", corpo_nome(nome)), &ler_pasta_nota);
}

ResultadoApi<PastaNota> ClienteApi::nomear_sem_pasta_notas(std::string_view nome) const {
    Json corpo = corpo_nome(nome);
    // Same route as criar_pasta_notas; the extra "mover_sem_pasta" flag is the only difference in
    // the body.
    corpo["mover_sem_pasta"] = true;
    return ler_dados(pedido_json(Metodo::POST, "/pastas-notas", std::move(corpo)), &ler_pasta_nota);
}

ResultadoApi<PastaNota> ClienteApi::renomear_pasta_notas(std::uint64_t id, std::string_view nome) const {
    return ler_dados(pedido_json(Metodo::PATCH, "/pastas-notas/" + numero(id), corpo_nome(nome)), &ler_pasta_nota);
}

ResultadoApi<PastaNotaExcluida> ClienteApi::excluir_pasta_notas(std::uint64_t id, bool confirmar) const {
    Requisicao requisicao = pedido(Metodo::DELETE, "/pastas-notas/" + numero(id));
    // "confirmar" is always sent, as "true" or "false".
    requisicao.consulta.emplace_back("confirmar", confirmar ? "true" : "false");
    return ler_dados(requisicao, &ler_pasta_nota_excluida);
}

// ---- note files -------------------------------------------------------------------------

ResultadoApi<ComMeta<std::vector<ArquivoNota>>> ClienteApi::listar_arquivos_notas() const {
    return ler_resposta(pedido(Metodo::GET, "/arquivos-notas"), &ler_lista_arquivos_nota);
}

ResultadoApi<ArquivoNota> ClienteApi::mover_arquivo_nota(std::uint64_t id, std::optional<std::uint64_t> pasta) const {
    Json corpo = Json::object();
    // With no folder the file is sent "sem-pasta", the same text upload uses when no folder is
    // given.
    corpo["pasta"] = texto_numero_ou(pasta, "sem-pasta");
    return ler_dados(pedido_json(Metodo::PATCH, "/arquivos-notas/" + numero(id), std::move(corpo)), &ler_arquivo_nota);
}

ResultadoApi<void> ClienteApi::excluir_arquivo_nota(std::uint64_t id) const {
    return enviar_ignorando_dados(pedido(Metodo::DELETE, "/arquivos-notas/" + numero(id)));
}

}  // namespace korvane
