// Account, bookmark and folder operations of the service client, and the small value texts
// that their callers build requests with.
#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "korvane/servico/api.hpp"
#include "korvane/texto/texto.hpp"
#include "api_interno.hpp"

namespace korvane {

namespace {

using namespace api_interno;

// Upper bound passed to cortar for the search text that acrescentar_busca sends; the unit it
// counts is whatever cortar counts.
constexpr std::size_t TAMANHO_BUSCA = 200;

// Clamps the requested page size to 1..PAGINA_CHEIA: 0 becomes 1 and 250 becomes 100.
std::uint32_t limite_pagina(std::uint32_t limite) { return limite == 0 ? 1 : std::min(limite, PAGINA_CHEIA); }
// Page numbers start at 1, so a page of 0 is sent as 1.
std::uint32_t numero_pagina(std::uint32_t pagina) { return pagina == 0 ? 1 : pagina; }

// U8_NEXT yields a negative code point for an ill-formed UTF-8 sequence, so c >= 0 keeps such
// bytes from counting as whitespace.
bool espaco_unicode(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// The folders as records, and beside them the folders whose "pai" is a folder number. "pai" is
// read leniently: it is no member of the record, so any other value (null, absent, a text)
// leaves the folder at the top level and never makes the list unreadable.
Lido<PastasDaConta> ler_pastas_da_conta(const Json& dados) {
    // The folder records come from the same reader listar_pastas uses; any error it reports is
    // returned unchanged.
    auto pastas = ler_lista_pastas(dados);
    if (!pastas) return std::unexpected(std::move(pastas.error()));
    PastasDaConta lidas{std::move(*pastas), {}};
    for (std::size_t i = 0; i < lidas.pastas.size(); ++i) {
        // Pairs the i-th record with the i-th element of dados, so this relies on ler_lista_pastas
        // yielding records in the same order as the array.
        const Json& item = dados[i];
        if (!item.is_object()) continue;
        const auto pai = item.find("pai");
        // Only an unsigned number counts as a parent. A negative or floating "pai" leaves the
        // folder at the top level, just as null or a text does.
        if (pai != item.end() && pai->is_number_unsigned()) lidas.subpastas.push_back(lidas.pastas[i].id);
    }
    // Sorted ids let callers look a folder up with a binary search.
    std::sort(lidas.subpastas.begin(), lidas.subpastas.end());
    return lidas;
}

}  // namespace

// ---- value texts ------------------------------------------------------------------------

std::optional<std::string> texto_pasta(bool incluir, std::optional<std::uint64_t> destino) {
    // Three outcomes: incluir false gives no value so the field stays out; a destino gives its
    // number; no destino gives "sem-pasta".
    if (!incluir) return std::nullopt;
    return texto_numero_ou(destino, "sem-pasta");
}

std::optional<std::string> texto_numero(std::optional<std::uint64_t> valor) {
    if (!valor) return std::nullopt;
    return numero(*valor);
}

std::string texto_numero_ou(std::optional<std::uint64_t> valor, std::string_view padrao) {
    return valor ? numero(*valor) : std::string(padrao);
}

// Decodes UTF-8 code point by code point, so Unicode spaces beyond ASCII count, such as a no-break
// space. Ill-formed bytes are skipped.
bool contem_espaco(std::string_view texto) {
    const auto* p = reinterpret_cast<const uint8_t*>(texto.data());
    const auto n = static_cast<int32_t>(texto.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (espaco_unicode(c)) return true;
    }
    return false;
}

void ClienteApi::acrescentar_busca(ParesConsulta& consulta, std::optional<std::string_view> busca) {
    if (!busca) return;
    const std::string_view aparada = aparar_espacos(*busca);
    // A search that is empty after trimming adds no "busca" pair, so blank input never filters.
    if (aparada.empty()) return;
    consulta.emplace_back("busca", cortar(aparada, TAMANHO_BUSCA));
}

// ---- account and lists ------------------------------------------------------------------

ResultadoApi<Eu> ClienteApi::obter_eu() const {
    return ler_dados(pedido(Metodo::GET, "/eu"), &ler_eu);
}

ResultadoApi<ComMeta<std::vector<Favorito>>> ClienteApi::listar_favoritos(const FiltroFavoritos& filtro,
                                                                          std::uint32_t limite,
                                                                          std::uint32_t pagina) const {
    Requisicao requisicao = pedido(Metodo::GET, "/favoritos");
    auto& consulta = requisicao.consulta;
    consulta.emplace_back("limite", numero(limite_pagina(limite)));
    consulta.emplace_back("pagina", numero(numero_pagina(pagina)));
    // The filter's search goes through the same trimming and shortening as the notes search.
    if (filtro.busca) acrescentar_busca(consulta, std::string_view(*filtro.busca));
    if (filtro.pasta) {
        const std::string_view pasta = aparar_espacos(*filtro.pasta);
        // The folder filter is trimmed but not shortened; a blank one is left out.
        if (!pasta.empty()) consulta.emplace_back("pasta", std::string(pasta));
    }
    if (filtro.ordem) consulta.emplace_back("ordem", std::string(texto_ordem(*filtro.ordem)));
    return ler_resposta(requisicao, &ler_lista_favoritos);
}

ResultadoApi<std::vector<Favorito>> ClienteApi::listar_todos_favoritos(const FiltroFavoritos& filtro,
                                                                       std::uint32_t paginas_maximas) const {
    // The first page is always read at full size, and its meta.paginas sets how many more are
    // fetched.
    auto primeira = listar_favoritos(filtro, PAGINA_CHEIA, 1);
    if (!primeira) return std::unexpected(std::move(primeira.error()));
    std::vector<Favorito> todos = std::move(primeira->dados);
    // Stops at paginas_maximas. With 7 pages reported and a maximum of 3, pages 1 to 3 are read.
    // If meta.paginas is 0 or 1, only the first page is returned.
    const std::uint32_t ultima = std::min(primeira->meta.paginas, paginas_maximas);
    // Widening to size_t before multiplying keeps the reserve size from wrapping in 32 bits.
    if (ultima > 1) todos.reserve(std::size_t{ultima} * PAGINA_CHEIA);
    for (std::uint32_t pagina = 2; pagina <= ultima; ++pagina) {
        auto seguinte = listar_favoritos(filtro, PAGINA_CHEIA, pagina);
        // An error on any later page discards the pages already gathered and returns only that
        // error.
        if (!seguinte) return std::unexpected(std::move(seguinte.error()));
        std::move(seguinte->dados.begin(), seguinte->dados.end(), std::back_inserter(todos));
    }
    return todos;
}

ResultadoApi<ComMeta<std::vector<Pasta>>> ClienteApi::listar_pastas() const {
    return ler_resposta(pedido(Metodo::GET, "/pastas"), &ler_lista_pastas);
}

ResultadoApi<PastasDaConta> ClienteApi::listar_pastas_da_conta() const {
    // Same route as listar_pastas. It is read with ler_pastas_da_conta, which adds the sorted list
    // of folders that have a parent.
    return ler_dados(pedido(Metodo::GET, "/pastas"), &ler_pastas_da_conta);
}

// ---- bookmark and folder writes ---------------------------------------------------------

ResultadoApi<Favorito> ClienteApi::criar_favorito(const DadosFavorito& dados) const {
    return ler_dados(pedido_json(Metodo::POST, "/favoritos", escrever_dados_favorito(dados)), &ler_favorito);
}

ResultadoApi<Favorito> ClienteApi::atualizar_favorito(std::uint64_t id, const DadosFavorito& dados) const {
    return ler_dados(pedido_json(Metodo::PATCH, "/favoritos/" + numero(id), escrever_dados_favorito(dados)),
                             &ler_favorito);
}

ResultadoApi<Favorito> ClienteApi::excluir_favorito(std::uint64_t id) const {
    return ler_dados(pedido(Metodo::DELETE, "/favoritos/" + numero(id)), &ler_favorito);
}

ResultadoApi<Pasta> ClienteApi::criar_pasta(std::string_view nome) const {
    return ler_dados(pedido_json(Metodo::POST, "/pastas", corpo_nome(nome)), &ler_pasta);
}

ResultadoApi<Pasta> ClienteApi::renomear_pasta(std::uint64_t id, std::string_view nome) const {
    return ler_dados(pedido_json(Metodo::PATCH, "/pastas/" + numero(id), corpo_nome(nome)), &ler_pasta);
}

ResultadoApi<PastaExcluida> ClienteApi::excluir_pasta(std::uint64_t id, bool confirmar) const {
    Requisicao requisicao = pedido(Metodo::DELETE, "/pastas/" + numero(id));
    // The flag is always sent, as an explicit "false" too, never left out.
    requisicao.consulta.emplace_back("confirmar", confirmar ? "true" : "false");
    return ler_dados(requisicao, &ler_pasta_excluida);
}

}  // namespace korvane
