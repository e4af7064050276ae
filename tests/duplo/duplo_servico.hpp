// The local service double: a real HTTP server on 127.0.0.1 that plays the Korvane service
// (REST API under /api/v1) for the tests, the page tests and for trying the program without
// an account. It keeps accounts, keys, folders, bookmarks, notes, note files and bundles in
// memory, speaks the service's envelope and error bodies, can be told to fail, and records
// every request it receives. See duplo_servico.cpp for the behaviour it chooses where the
// service's documentation is silent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <korvane/registros/json.hpp>

namespace korvane::teste {

// Every API route lies under this prefix of the origin.
inline constexpr std::string_view BASE_API = "/api/v1";

// An API key: the text sent as "Authorization: Bearer <texto>" and what it grants.
struct ChaveApi {
    std::string texto{};
    std::string apelido{};  // account behind the key; empty: the double's default account
    std::string nome = "chave de teste";
    std::vector<std::string> permissoes = {"*"};
    // Written "AAAA-MM-DDTHH:MM:SSZ"; a key whose time has passed is refused with 401.
    std::optional<std::string> expira_em{};
};

// One folder. Bookmarks, notes and note files share the account's folders: /pastas and
// /pastas-notas are two views of the same tree.
struct PastaDuplo {
    std::uint64_t id = 0;
    std::string nome{};
    std::optional<std::uint64_t> pai{};
};

struct FavoritoDuplo {
    std::uint64_t id = 0;  // 0 when seeding: the double assigns one
    std::string titulo{};
    std::string url{};
    std::optional<std::uint64_t> pasta{};
    std::string criado_em{};  // empty when seeding: now
    std::string atualizado_em{};
};

struct NotaDuplo {
    std::uint64_t id = 0;
    std::string titulo{};
    std::string conteudo{};  // Markdown
    std::optional<std::uint64_t> pasta{};
    std::string atualizada_em{};
};

struct ArquivoDuplo {
    std::uint64_t id = 0;
    std::string nome{};
    std::string bytes{};
    std::optional<std::uint64_t> pasta{};
    std::string tipo{};  // empty when seeding: found from the bytes' signature
    std::string criado_em{};
};

struct FavoritoPacoteDuplo {
    std::string titulo{};
    std::string url{};
    std::optional<std::string> pasta{};  // folder name inside the bundle
};

struct NotaPacoteDuplo {
    std::string titulo{};
    std::string conteudo{};
    std::optional<std::string> pasta{};
};

struct ArquivoPacoteDuplo {
    std::string nome{};
    std::string bytes{};
    std::string tipo{};
    std::optional<std::string> pasta{};
};

struct PacoteDuplo {
    std::string identificador{};  // "apelido.nome"
    std::optional<std::string> descricao{};
    bool sistema = false;
    bool com_pastas = false;
    std::vector<FavoritoPacoteDuplo> favoritos{};
    std::vector<NotaPacoteDuplo> notas{};
    std::vector<ArquivoPacoteDuplo> arquivos{};
    std::optional<std::string> codigo{};  // loading needs this code (the owner excepted)
    bool publico = false;
};

// One item found in an account, held by value (so it stays valid after the account copy that
// it came from is gone), or nothing. It reads like a pointer: compare with nullptr, use ->.
template <class T>
class Achado {
public:
    Achado() = default;
    explicit Achado(T valor) : valor_(std::move(valor)) {}
    explicit operator bool() const { return valor_.has_value(); }
    const T& operator*() const& { return *valor_; }
    T operator*() && { return std::move(*valor_); }
    const T* operator->() const { return &*valor_; }
    friend bool operator==(const Achado& achado, std::nullptr_t) { return !achado.valor_; }

private:
    std::optional<T> valor_;
};

// A copy of one account's data, for tests to inspect.
struct ContaDuplo {
    std::string apelido{};
    std::vector<PastaDuplo> pastas{};
    std::vector<FavoritoDuplo> favoritos{};
    std::vector<NotaDuplo> notas{};
    std::vector<ArquivoDuplo> arquivos{};
    std::uint64_t cota = 0;  // bytes of note files allowed

    std::uint64_t usado() const;
    Achado<PastaDuplo> pasta(std::uint64_t id) const;
    Achado<PastaDuplo> pasta(std::string_view nome) const;  // first folder with that name
    Achado<FavoritoDuplo> favorito(std::uint64_t id) const;
    Achado<NotaDuplo> nota(std::uint64_t id) const;
    Achado<ArquivoDuplo> arquivo(std::uint64_t id) const;
};

// A failure to answer with instead of (or on top of) the normal answer.
struct Falha {
    std::string prefixo{};  // start of the request path, e.g. "/api/v1/notas"; empty: any path
    std::string metodo{};   // "GET", "POST"...; empty: any method
    int status = 500;     // 0: answer normally, applying only `retry_after`, `lento` and
                          // `tamanho_declarado`
    std::string corpo = R"({"message":"falha simulada"})";
    std::string tipo = "application/json";
    std::optional<std::string> retry_after{};  // value of a Retry-After header
    // Headers go out at once, the body is dribbled over this time.
    std::chrono::milliseconds lento{0};
    bool persistente = false;  // false: only the next matching request
    // Content-Length the answer declares instead of its real one, any text (the body stays as
    // it is, and the connection closes after it).
    std::optional<std::string> tamanho_declarado{};
};

// One request as the double received it. Nothing is redacted: keys stay in the headers,
// so tests must never print these records.
struct RequisicaoRecebida {
    std::string metodo{};
    std::string alvo{};      // request target exactly as sent: path and query
    std::string caminho{};   // path part of the target, percent escapes kept
    std::string consulta{};  // query part after "?", empty when none
    std::vector<std::pair<std::string, std::string>> cabecalhos{};  // sorted by name
    std::string corpo{};     // body bytes, multipart bodies included

    // Value of the first header with that name (case-insensitive), if any.
    std::optional<std::string> cabecalho(std::string_view nome) const;
};

struct OpcoesDuplo {
    std::uint16_t porta = 0;          // 0: a free port
    std::string apelido = "teste";    // default account
};

class DuploServico {
public:
    DuploServico();
    // Binds 127.0.0.1 and starts serving on a background thread; throws std::runtime_error
    // when the port cannot be bound.
    explicit DuploServico(OpcoesDuplo opcoes);
    ~DuploServico();
    DuploServico(const DuploServico&) = delete;
    DuploServico& operator=(const DuploServico&) = delete;

    std::uint16_t porta() const;
    std::string origem() const;    // "http://127.0.0.1:PORT"
    std::string base_api() const;  // origem() + "/api/v1"
    std::string apelido_padrao() const;

    // Keys.
    void adicionar_chave(ChaveApi chave);
    void adicionar_chave(std::string texto, std::vector<std::string> permissoes = {"*"});
    void revogar_chave(std::string_view texto);

    // Seeding. `conta` empty means the default account. A folder reference that does not
    // exist in that account throws std::invalid_argument. Return the new item's id.
    std::uint64_t adicionar_pasta(std::string nome, std::optional<std::uint64_t> pai = {},
                                  std::string_view conta = {});
    std::uint64_t adicionar_favorito(FavoritoDuplo favorito, std::string_view conta = {});
    std::uint64_t adicionar_nota(NotaDuplo nota, std::string_view conta = {});
    std::uint64_t adicionar_arquivo(ArquivoDuplo arquivo, std::string_view conta = {});
    void adicionar_pacote(PacoteDuplo pacote);
    // Seed data in the JSON form described in duplo_semente.cpp; `pasta_base` resolves the
    // "caminho" of files. The error names the member that is wrong.
    std::expected<void, std::string> carregar_semente(const Json& semente,
                                                      const std::filesystem::path& pasta_base = {});
    // A small Portuguese demonstration account in the default account.
    void carregar_demonstracao();

    // Settings.
    void definir_cota(std::uint64_t bytes, std::string_view conta = {});
    void definir_limite_pagina(std::uint32_t maximo);     // largest page served, 1 to 100
    void definir_max_niveis(std::uint32_t niveis);        // folder depth, default 3
    void definir_limite_favoritos(std::uint64_t limite);  // per account, default 500
    void definir_openapi(Json descricao);                 // answer of /api/v1/openapi.json
    static Json openapi_padrao();

    // Inspection.
    ContaDuplo conta(std::string_view apelido = {}) const;
    std::vector<PacoteDuplo> pacotes() const;

    // Failure injection: failures are taken in the order given; the first one whose method
    // and prefix match a request is used (and dropped unless persistent).
    void injetar_falha(Falha falha);
    void limpar_falhas();

    // ---- browser sign-in (OAuth): /oauth/register, /oauth/authorize, /oauth/token ----
    // Whether the user approves (the default) or refuses on the authorization page.
    void definir_aprovacao(bool aprova);
    // A client identifier the double knows, as if registered before.
    void adicionar_cliente_oauth(std::string client_id);
    std::vector<std::string> clientes_oauth() const;
    // A refresh token the double accepts for that client (a session stored by an earlier run).
    void adicionar_renovacao(std::string refresh_token, std::string client_id);
    // The refresh tokens that are still valid (each use replaces the one used).
    std::vector<std::string> renovacoes_validas() const;
    // Every access token issued so far is refused from now on (401), as when it expires.
    void expirar_acessos();
    // ---- end of the OAuth block

    // Record of every request received, oldest first (from the `desde`-th on).
    std::vector<RequisicaoRecebida> requisicoes(std::size_t desde = 0) const;
    void limpar_requisicoes();

    struct Implementacao;

private:
    std::unique_ptr<Implementacao> impl_;
};

}  // namespace korvane::teste
