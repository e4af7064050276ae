// The folder view's commands: each reads its arguments, makes its own check, and sends one
// request to the service through chamar_api; the service alone decides what may change, and
// its answer's "data" goes back to the page as it came.
#include "korvane/app/comandos/pastas.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <korvane/servico/titulo.hpp>
#include <korvane/texto/texto.hpp>

#include "korvane/app/camada/respostas.hpp"

namespace korvane::app {

namespace {

const ParesConsulta SEM_CONSULTA;

Resultado falha(std::string_view texto) { return std::unexpected(std::string(texto)); }

Resultado responder(std::expected<Json, std::string> dados) {
    if (!dados) return std::unexpected(std::move(dados.error()));
    return serializar_resultado_pastas(*dados);
}

// The path prefix of an item kind, compared whole and byte for byte.
std::optional<std::string_view> prefixo_do_tipo(std::string_view tipo) {
    if (tipo == "link") return "/favoritos";
    if (tipo == "nota") return "/notas";
    if (tipo == "arquivo") return "/arquivos-notas";
    return std::nullopt;
}

std::string caminho_com_id(std::string_view prefixo, std::uint64_t id) {
    std::string caminho(prefixo);
    caminho += '/';
    caminho += std::to_string(id);
    return caminho;
}

Json corpo_com_nome(std::string_view nome) {
    Json corpo = Json::object();
    corpo["nome"] = std::string(nome);
    return corpo;
}

}  // namespace

std::expected<Json, std::string> chamar_api(Estado& estado, std::string_view metodo, std::string_view caminho,
                                            const ParesConsulta& consulta, const std::optional<Json>& corpo,
                                            std::stop_token parada, EfeitoPastas efeito) {
    // Every call counts as use, also one refused below.
    marcar_uso(estado);
    std::optional<ClienteApi> cliente;
    std::shared_ptr<std::atomic<bool>> pastas_vencidas;
    {
        auto guarda = estado.conexao.travar(parada);
        if (!guarda) return std::unexpected(std::string(TEXTO_FECHANDO));
        if (!**guarda) return std::unexpected(std::string(TEXTO_SEM_CONEXAO));
        // The copy shares the token and its refresh with the connection; the lock is not held
        // across the request, so signing out never waits for it.
        cliente = (***guarda).cliente;
        if (efeito == EfeitoPastas::vencem) pastas_vencidas = (***guarda).pastas_vencidas;
    }
    auto resposta = cliente->requisicao_bruta(metodo, caminho, consulta, corpo);
    if (pastas_vencidas) pastas_vencidas->store(true);
    if (!resposta) return std::unexpected(texto_erro_api(std::move(resposta.error())));
    return std::move(resposta->dados);
}

Resultado cmd_arvore(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    // The tree the user now sees is the account as it is: the forms must not resolve folder
    // names against a kept list older than it.
    return responder(
        chamar_api(ctx.estado, "GET", "/arvore", SEM_CONSULTA, std::nullopt, parada, EfeitoPastas::vencem));
}

Resultado cmd_pasta_criar(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("pasta_criar", inv.argumentos);
    auto nome = a.texto("nome");
    if (!nome) return std::unexpected(std::move(nome.error()));
    auto pai = a.numero_opcional("pai");
    if (!pai) return std::unexpected(std::move(pai.error()));
    const std::string_view limpo = aparar_espacos(*nome);
    if (limpo.empty()) return falha(TEXTO_NOME_PASTA_VAZIO);
    Json corpo = corpo_com_nome(limpo);
    // No parent: the member is left out (the folder goes to the top level).
    if (*pai) corpo["pai"] = **pai;
    return responder(chamar_api(ctx.estado, "POST", "/pastas", SEM_CONSULTA, corpo, parada, EfeitoPastas::vencem));
}

Resultado cmd_pasta_renomear(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("pasta_renomear", inv.argumentos);
    auto id = a.numero("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto nome = a.texto("nome");
    if (!nome) return std::unexpected(std::move(nome.error()));
    const std::string_view limpo = aparar_espacos(*nome);
    if (limpo.empty()) return falha(TEXTO_NOME_PASTA_VAZIO);
    return responder(chamar_api(ctx.estado, "PATCH", caminho_com_id("/pastas", *id), SEM_CONSULTA,
                                corpo_com_nome(limpo), parada, EfeitoPastas::vencem));
}

Resultado cmd_pasta_mover(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("pasta_mover", inv.argumentos);
    auto id = a.numero("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto pai = a.numero_opcional("pai");
    if (!pai) return std::unexpected(std::move(pai.error()));
    // Null moves the folder to the top level.
    Json corpo = Json::object();
    corpo["pai"] = *pai ? Json(**pai) : Json(nullptr);
    return responder(chamar_api(ctx.estado, "PATCH", caminho_com_id("/pastas", *id), SEM_CONSULTA, corpo, parada,
                                EfeitoPastas::vencem));
}

Resultado cmd_pasta_excluir(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("pasta_excluir", inv.argumentos);
    auto id = a.numero("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto confirmar = a.flag("confirmar");
    if (!confirmar) return std::unexpected(std::move(confirmar.error()));
    const ParesConsulta consulta = {{"confirmar", *confirmar ? "true" : "false"}};
    auto dados = chamar_api(ctx.estado, "DELETE", caminho_com_id("/pastas", *id), consulta, std::nullopt, parada,
                            EfeitoPastas::vencem);
    // The service refuses to delete a folder that is not empty until asked again with the
    // confirmation; its refusal then says "confirmar". The page asks the user a second time.
    if (!dados && !*confirmar && dados.error().find("confirmar") != std::string::npos)
        return std::unexpected(std::string(PREFIXO_CONFIRMAR) + dados.error());
    return responder(std::move(dados));
}

Resultado cmd_item_mover(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("item_mover", inv.argumentos);
    auto tipo = a.texto("tipo");
    if (!tipo) return std::unexpected(std::move(tipo.error()));
    auto id = a.numero("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto pasta = a.numero_opcional("pasta");
    if (!pasta) return std::unexpected(std::move(pasta.error()));
    const auto prefixo = prefixo_do_tipo(*tipo);
    if (!prefixo) return falha(TEXTO_TIPO_INVALIDO);
    // The folder travels as text: its decimal id, or "sem-pasta" for none.
    Json corpo = Json::object();
    corpo["pasta"] = texto_numero_ou(*pasta, "sem-pasta");
    return responder(chamar_api(ctx.estado, "PATCH", caminho_com_id(*prefixo, *id), SEM_CONSULTA, corpo, parada));
}

Resultado cmd_item_excluir(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("item_excluir", inv.argumentos);
    auto tipo = a.texto("tipo");
    if (!tipo) return std::unexpected(std::move(tipo.error()));
    auto id = a.numero("id");
    if (!id) return std::unexpected(std::move(id.error()));
    const auto prefixo = prefixo_do_tipo(*tipo);
    if (!prefixo) return falha(TEXTO_TIPO_INVALIDO);
    return responder(
        chamar_api(ctx.estado, "DELETE", caminho_com_id(*prefixo, *id), SEM_CONSULTA, std::nullopt, parada));
}

Resultado cmd_link_editar(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("link_editar", inv.argumentos);
    auto id = a.numero("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto titulo = a.texto("titulo");
    if (!titulo) return std::unexpected(std::move(titulo.error()));
    auto url = a.texto("url");
    if (!url) return std::unexpected(std::move(url.error()));
    const std::string_view endereco = aparar_espacos(*url);
    if (!endereco.starts_with("http://") && !endereco.starts_with("https://")) return falha(TEXTO_ESQUEMA_LINK);
    // The same address and title rules as editing a bookmark anywhere else: no blank inside, a
    // host after the scheme, a title that is not empty.
    if (contem_espaco(endereco) || !validar_url_site(endereco)) return falha(TEXTO_LINK_NAO_E_SITE);
    const std::string_view nome = aparar_espacos(*titulo);
    if (nome.empty()) return falha(TEXTO_TITULO_VAZIO);
    Json corpo = Json::object();
    corpo["titulo"] = std::string(nome);
    corpo["url"] = std::string(endereco);
    return responder(chamar_api(ctx.estado, "PATCH", caminho_com_id("/favoritos", *id), SEM_CONSULTA, corpo, parada));
}

Resultado cmd_pacote_criar(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("pacote_criar", inv.argumentos);
    auto nome = a.texto("nome");
    if (!nome) return std::unexpected(std::move(nome.error()));
    auto descricao = a.texto("descricao");
    if (!descricao) return std::unexpected(std::move(descricao.error()));
    auto pasta = a.numero_opcional("pasta");
    if (!pasta) return std::unexpected(std::move(pasta.error()));
    auto codigo = a.flag("codigo");
    if (!codigo) return std::unexpected(std::move(codigo.error()));
    auto publico = a.flag("publico");
    if (!publico) return std::unexpected(std::move(publico.error()));
    const std::string_view slug = aparar_espacos(*nome);
    if (!validar_nome_pacote(slug)) return falha(TEXTO_NOME_PACOTE);
    const std::string_view texto = aparar_espacos(*descricao);
    // Whatever the combination of code and consent, the service decides.
    Json corpo = Json::object();
    corpo["slug"] = std::string(slug);
    corpo["descricao"] = texto.empty() ? Json(nullptr) : Json(std::string(texto));
    corpo["pasta"] = *pasta ? Json(**pasta) : Json(nullptr);
    corpo["completo"] = true;
    corpo["codigo"] = *codigo;
    corpo["publico"] = *publico;
    return responder(chamar_api(ctx.estado, "POST", "/pacotes", SEM_CONSULTA, corpo, parada));
}

Resultado cmd_pacote_carregar(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    const Argumentos a("pacote_carregar", inv.argumentos);
    auto identificador = a.texto("identificador");
    if (!identificador) return std::unexpected(std::move(identificador.error()));
    auto codigo = a.texto("codigo");
    if (!codigo) return std::unexpected(std::move(codigo.error()));
    const std::string_view limpo = aparar_espacos(*identificador);
    if (!validar_identificador_pacote(limpo)) return falha(TEXTO_IDENTIFICADOR_PACOTE);
    const std::string_view chave = aparar_espacos(*codigo);
    std::string caminho = "/pacotes/";
    caminho += limpo;
    caminho += "/carregar";
    Json corpo = Json::object();
    corpo["completo"] = true;
    corpo["codigo"] = chave.empty() ? Json(nullptr) : Json(std::string(chave));
    // Loading makes a folder (and the bundle's folders under it).
    return responder(chamar_api(ctx.estado, "POST", caminho, SEM_CONSULTA, corpo, parada, EfeitoPastas::vencem));
}

}  // namespace korvane::app
