// Bundle operations of the service client, the checks of bundle names and identifiers, and
// the probe of the service's API description.
#include "korvane/servico/api.hpp"

#include "api_interno.hpp"

namespace korvane {

namespace {

// Checks bundle names and identifiers and builds the client's bundle requests: list, fetch,
// create, load and delete. Methods that take an identifier check it again first and return an
// error without sending anything, then put it in the path "/pacotes/<identificador>". Each request
// goes to ler_dados with the parser for its answer, or to enviar_ignorando_dados for delete. Two
// probes fetch the service's API description and report whether it declares a "pasta" property on
// bundle creation or a delete route for one bundle; a failed fetch passes its error on.
constexpr std::size_t TAMANHO_NOME_PACOTE = 50;
constexpr std::size_t TAMANHO_IDENTIFICADOR_PACOTE = 120;

// The identifier goes into the path as it is, so it is checked here again whatever the caller
// did: a text with "/", "%" or "." segments must never reach the path.
std::optional<ErroApi> recusar_identificador(std::string_view identificador) {
    if (validar_identificador_pacote(identificador)) return std::nullopt;
    // A rejected identifier is reported as a Rede error, though no request was made.
    return ErroApi{erro_api::Rede{"identificador de pacote inválido"}};
}

std::string rota_pacote(std::string_view identificador) { return "/pacotes/" + std::string(identificador); }

bool tem_ponteiro(const Json& descricao, const char* ponteiro) {
    try {
        // The json_pointer constructor throws on a malformed pointer; the catch turns that into
        // false, the same answer as an absent path.
        return descricao.contains(Json::json_pointer(ponteiro));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool api_interno::parte_simples(std::string_view parte) {
    // An empty part fails, so identifiers such as "a." or ".b" are rejected.
    if (parte.empty()) return false;
    for (const char c : parte)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

bool validar_nome_pacote(std::string_view texto) {
    // At most 50 bytes of letters, digits, "-" and "_": "meu-pacote_1" passes, while "meu pacote"
    // fails on its blank.
    return texto.size() <= TAMANHO_NOME_PACOTE && api_interno::parte_simples(texto);
}

bool validar_identificador_pacote(std::string_view texto) {
    if (texto.size() > TAMANHO_IDENTIFICADOR_PACOTE) return false;
    // The text is split at its first dot, so "a.b.c" fails because "b.c" holds a dot, and "a.b"
    // passes.
    const std::size_t ponto = texto.find('.');
    if (ponto == std::string_view::npos) return false;
    return api_interno::parte_simples(texto.substr(0, ponto)) && api_interno::parte_simples(texto.substr(ponto + 1));
}

ResultadoApi<std::vector<PacoteResumo>> ClienteApi::listar_pacotes() const {
    return ler_dados(Requisicao{Metodo::GET, "/pacotes", {}, corpo::Nenhum{}}, &ler_lista_pacotes_resumo);
}

ResultadoApi<Pacote> ClienteApi::obter_pacote(std::string_view identificador) const {
    if (auto erro = recusar_identificador(identificador)) return std::unexpected(std::move(*erro));
    return ler_dados(Requisicao{Metodo::GET, rota_pacote(identificador), {}, corpo::Nenhum{}}, &ler_pacote);
}

ResultadoApi<PacoteResumo> ClienteApi::criar_pacote(std::string_view slug, const std::optional<std::string>& descricao,
                                                    std::optional<std::uint64_t> pasta) const {
    Json corpo = Json::object();
    corpo["slug"] = std::string(slug);
    // An empty description is left out of the body, just like an absent one.
    if (descricao && !descricao->empty()) corpo["descricao"] = *descricao;
    if (pasta) corpo["pasta"] = *pasta;
    return ler_dados(Requisicao{Metodo::POST, "/pacotes", {}, std::move(corpo)}, &ler_pacote_resumo);
}

ResultadoApi<CargaPacote> ClienteApi::carregar_pacote(std::string_view identificador) const {
    if (auto erro = recusar_identificador(identificador)) return std::unexpected(std::move(*erro));
    Json corpo = Json::object();
    corpo["modo"] = "adicionar";
    return ler_dados(Requisicao{Metodo::POST, rota_pacote(identificador) + "/carregar", {}, std::move(corpo)},
                     &ler_carga_pacote);
}

ResultadoApi<void> ClienteApi::excluir_pacote(std::string_view identificador) const {
    if (auto erro = recusar_identificador(identificador)) return std::unexpected(std::move(*erro));
    return enviar_ignorando_dados(Requisicao{Metodo::DELETE, rota_pacote(identificador), {}, corpo::Nenhum{}});
}

ResultadoApi<bool> ClienteApi::aceita_pacote_de_pasta() const {
    auto descricao = obter_openapi();
    if (!descricao) return std::unexpected(std::move(descricao.error()));
    // In a JSON pointer "~1" stands for "/", so this looks under the "/pacotes" path key.
    return tem_ponteiro(*descricao,
                        "/paths/~1pacotes/post/requestBody/content/application~1json/schema/properties/pasta");
}

ResultadoApi<bool> ClienteApi::aceita_excluir_pacote() const {
    auto descricao = obter_openapi();
    if (!descricao) return std::unexpected(std::move(descricao.error()));
    return tem_ponteiro(*descricao, "/paths/~1pacotes~1{identificador}/delete");
}

}  // namespace korvane
