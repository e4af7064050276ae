// Inner state of the service double, shared by its server, routes and seed reader. Every
// function here expects the caller to hold the double's lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "duplo_servico.hpp"

namespace korvane::teste {

inline constexpr std::uint64_t COTA_PADRAO = 100ull * 1024 * 1024;
inline constexpr std::uint64_t TAMANHO_MAXIMO_ARQUIVO = 10ull * 1024 * 1024;
inline constexpr std::size_t LIMITE_PACOTES_PROPRIOS = 10;

struct EstadoDuplo {
    std::string apelido_padrao;
    std::string origem;
    std::map<std::string, ChaveApi, std::less<>> chaves;
    std::map<std::string, ContaDuplo, std::less<>> contas;
    std::vector<PacoteDuplo> pacotes;
    std::uint64_t proxima_pasta = 1;
    std::uint64_t proximo_favorito = 1;
    std::uint64_t proxima_nota = 1;
    std::uint64_t proximo_arquivo = 1;
    std::uint32_t limite_pagina = 100;
    std::uint32_t max_niveis = 3;
    std::uint64_t limite_favoritos = 500;
    Json openapi;

    // ---- browser sign-in (OAuth) ----
    struct CodigoOAuth {
        std::string client_id;
        std::string redirect_uri;
        std::string desafio;
    };
    struct OAuthDuplo {
        std::vector<std::string> clientes;
        bool aprovar = true;
        std::uint64_t proximo = 1;
        std::map<std::string, CodigoOAuth, std::less<>> codigos;
        std::map<std::string, std::string, std::less<>> renovacoes;  // refresh token -> client id
        std::vector<std::string> acessos;                            // access tokens issued
    } oauth;
    // ---- end of the OAuth block

    // The account with that handle (empty: the default one), created empty on first use.
    ContaDuplo& conta(std::string_view apelido);

    // Seeding, without the checks of the API; a missing folder throws std::invalid_argument.
    std::uint64_t semear_pasta(ContaDuplo& conta, std::string nome, std::optional<std::uint64_t> pai);
    std::uint64_t semear_favorito(ContaDuplo& conta, FavoritoDuplo favorito);
    std::uint64_t semear_nota(ContaDuplo& conta, NotaDuplo nota);
    std::uint64_t semear_arquivo(ContaDuplo& conta, ArquivoDuplo arquivo);
};

// One request as the routes see it: the path already percent-decoded, the query pairs in
// their order (decoded), the body and the two headers that matter.
struct Pedido {
    std::string metodo;
    std::string caminho;
    std::vector<std::pair<std::string, std::string>> consulta;
    std::string autorizacao;
    std::string tipo_conteudo;
    std::string corpo;
};

struct Resposta {
    int status = 200;
    std::string corpo;
    std::string tipo = "application/json";
    std::vector<std::pair<std::string, std::string>> cabecalhos;
};

// Answers one request addressed to the API.
Resposta atender_api(EstadoDuplo& estado, const Pedido& pedido);
// Answers one request under /oauth/ (duplo_oauth.cpp).
Resposta atender_oauth(EstadoDuplo& estado, const Pedido& pedido);

// Folder tree helpers.
PastaDuplo* achar_pasta(ContaDuplo& conta, std::uint64_t id);
const PastaDuplo* pasta_em(const ContaDuplo& conta, std::uint64_t id);
std::uint32_t nivel_da_pasta(const ContaDuplo& conta, std::uint64_t id);   // 1 at the top
std::uint32_t altura_da_pasta(const ContaDuplo& conta, std::uint64_t id);  // 1 for a leaf
std::vector<std::uint64_t> subarvore(const ContaDuplo& conta, std::uint64_t id);  // id first

// JSON text of a value; invalid UTF-8 in texts becomes U+FFFD.
std::string escrever(const Json& valor);

}  // namespace korvane::teste

namespace korvane::teste {

// Fills the state from seed data (format in duplo_semente.cpp). On an error nothing changes.
std::expected<void, std::string> aplicar_semente(EstadoDuplo& estado, const Json& semente,
                                                 const std::filesystem::path& pasta_base);

// The built-in demonstration data, in the seed format.
const Json& semente_demonstracao();

}  // namespace korvane::teste
