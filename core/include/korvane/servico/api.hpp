// Client of the service's REST API: the request pipeline, its errors and every operation on
// the account, bookmarks, folders, notes, note folders, note files and bundles.
//
// Every call blocks the calling thread (run it on a worker) and returns its result or an
// ErroApi; a call on a thread whose task is told to stop (http::ParadaDaThread) ends at once
// with erro_api::Rede, and sends nothing more (a token refresh already sent is first awaited:
// its answer holds the new session). Nothing throws out of this module. A ClienteApi
// is cheap to copy: all copies share one HTTP connection pool, one token cell, one refresh lock
// and one refresh hook.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/registros/json.hpp"
#include "korvane/servico/multipart.hpp"
#include "korvane/registros/registros.hpp"

namespace korvane {

// ---- errors -----------------------------------------------------------------------------

namespace erro_api {
// 401: the key or access token is invalid, expired or revoked.
struct ChaveInvalida {
    bool operator==(const ChaveInvalida&) const = default;
};
// 403.
struct SemPermissao {
    std::string mensagem;
    std::optional<std::string> permissao_necessaria;
    bool operator==(const SemPermissao&) const = default;
};
// 404.
struct NaoEncontrado {
    std::string mensagem;
    bool operator==(const NaoEncontrado&) const = default;
};
// 422, and the two refusals of the note-file download.
struct Invalido {
    std::string mensagem;
    bool operator==(const Invalido&) const = default;
};
// 429, with the waiting time taken from Retry-After.
struct MuitasChamadas {
    std::uint64_t segundos = 60;
    bool operator==(const MuitasChamadas&) const = default;
};
// Any other status, and a 2xx answer whose content does not fit.
struct Servidor {
    std::uint16_t status = 0;
    std::string mensagem;
    bool operator==(const Servidor&) const = default;
};
// No usable answer: connection, TLS, time limit, a request that could not be built, a body
// that could not be read. `descricao` never holds the request address nor the credential.
struct Rede {
    std::string descricao;
    bool operator==(const Rede&) const = default;
};
}  // namespace erro_api

struct ErroApi {
    using Valor = std::variant<erro_api::ChaveInvalida, erro_api::SemPermissao, erro_api::NaoEncontrado,
                               erro_api::Invalido, erro_api::MuitasChamadas, erro_api::Servidor,
                               erro_api::Rede>;
    Valor valor;

    template <class T>
    bool eh() const { return std::holds_alternative<T>(valor); }
    template <class T>
    const T* como() const { return std::get_if<T>(&valor); }
    bool operator==(const ErroApi&) const = default;
};

template <class T>
using ResultadoApi = std::expected<T, ErroApi>;

// The error of a non-2xx answer: its status, its body parsed as JSON (null when it was not
// JSON) and the waiting time taken from Retry-After.
ErroApi ler_erro_api(std::uint16_t status, const Json& corpo, std::uint64_t segundos);
// The text shown to the user.
std::string exibir_erro_api(const ErroApi& erro);
void exibir_status_http(std::uint16_t status, std::string& saida);
// Waiting time of a Retry-After value: a whole number of seconds below 2^64 - 1, optionally
// after one "+"; anything else, and no header at all, is 60.
std::uint64_t segundos_retry_after(std::optional<std::string_view> valor);

// ---- requests ---------------------------------------------------------------------------

enum class Metodo : std::uint8_t { GET, POST, PATCH, DELETE };

using ParesConsulta = std::vector<std::pair<std::string, std::string>>;

namespace corpo {
struct Nenhum {};
// A note-file upload: text fields, then the file. The multipart body is built anew (with a
// new boundary) for every attempt.
struct Arquivo {
    std::vector<CampoTexto> campos;
    std::string nome;
    std::vector<std::uint8_t> bytes;
};
}  // namespace corpo

using Corpo = std::variant<corpo::Nenhum, Json, corpo::Arquivo>;

struct Requisicao {
    Metodo metodo = Metodo::GET;
    std::string rota;  // begins with "/", appended to the API base
    ParesConsulta consulta;
    Corpo corpo;
};

// An answer with a 2xx status and its body.
struct RespostaHttp {
    std::uint16_t status = 0;
    std::string corpo;
};

// Largest answer body the client reads (error bodies included); past it the call fails with
// Rede. Far above any page the service sends.
inline constexpr std::uint64_t LIMITE_RESPOSTA = 32ull * 1024 * 1024;
// Largest note file accepted by the download.
inline constexpr std::uint64_t LIMITE_ARQUIVO_NOTA = 10'485'760;

// How much of a 2xx answer's body is read.
struct LeituraCorpo {
    std::uint64_t maximo = LIMITE_RESPOSTA;
    // Refusal when Content-Length already announces more than `maximo` (body left unread).
    std::optional<ErroApi> se_anunciado_maior;
    // Refusal when the body turns out longer than `maximo` (reading stops there).
    std::optional<ErroApi> se_maior;
};

// The account's folders with where each one sits.
struct PastasDaConta {
    std::vector<Pasta> pastas;
    // The ids of the folders that sit inside another folder (a folder number in their "pai"), in
    // ascending order. Every other folder is at the top level, as is every folder of an answer
    // that does not say.
    std::vector<std::uint64_t> subpastas;
};

// A record read from "data" together with the "meta" block.
template <class T>
struct ComMeta {
    T dados;
    Meta meta;
};

// The answer envelope: "data" as a plain value (null when absent) and "meta".
struct Envelope {
    std::uint16_t status = 0;
    Json dados;
    Meta meta;
};

// Filter of a bookmark list.
struct FiltroFavoritos {
    std::optional<std::string> busca{};
    std::optional<std::string> pasta{};  // folder value text: identifier or "sem-pasta"
    std::optional<Ordem> ordem{};
};

enum class ModoNota : std::uint8_t { acrescentar, substituir };

struct ConteudoNota {
    std::string texto;
    ModoNota modo = ModoNota::substituir;
};

// What a refresh gives: a new access token; nothing when the service refused it (the request
// then answers ChaveInvalida); or the error of a refresh that could not reach the service,
// which the request answers instead, so that a network failure is not shown as a revoked key.
struct Renovacao {
    Renovacao(std::optional<std::string> novo) : token(std::move(novo)) {}  // NOLINT: implicit
    Renovacao(std::nullopt_t) {}                                             // NOLINT: implicit
    Renovacao(ErroApi falha) : erro(std::move(falha)) {}                     // NOLINT: implicit
    std::optional<std::string> token;
    std::optional<ErroApi> erro;
};
// Produces the refresh's outcome. Called with the refresh lock held, at most once per rejected
// request.
using Renovar = std::function<Renovacao()>;

namespace detalhe {
class ClienteHttp;
class CelulaToken;
class TravaJusta;
}  // namespace detalhe

// ---- the client -------------------------------------------------------------------------

class ClienteApi {
public:
    // The API base: origin + "/api/v1", without trailing "/".
    const std::string& base() const { return base_; }
    bool tem_renovacao() const { return static_cast<bool>(renovar_); }

    // Pipeline.
    // Sends with the current token; a 401 on a client with a refresh hook refreshes once
    // (under the refresh lock) and repeats once.
    ResultadoApi<RespostaHttp> enviar_requisicao(const Requisicao& requisicao) const;
    ResultadoApi<RespostaHttp> enviar_requisicao(const Requisicao& requisicao, const LeituraCorpo& leitura) const;
    ResultadoApi<Envelope> ler_envelope(const Requisicao& requisicao) const;
    template <class T>
    ResultadoApi<ComMeta<T>> ler_resposta(const Requisicao& requisicao, Lido<T> (*ler)(const Json&)) const {
        auto envelope = ler_envelope(requisicao);
        if (!envelope) return std::unexpected(std::move(envelope.error()));
        auto lido = ler(envelope->dados);
        if (!lido) return std::unexpected(resposta_inesperada(envelope->status, lido.error()));
        return ComMeta<T>{std::move(*lido), envelope->meta};
    }
    // The record alone, "meta" dropped.
    template <class T>
    ResultadoApi<T> ler_dados(const Requisicao& requisicao, Lido<T> (*ler)(const Json&)) const {
        auto lido = ler_resposta(requisicao, ler);
        if (!lido) return std::unexpected(std::move(lido.error()));
        return std::move(lido->dados);
    }
    // The generic request of manual mode. The path cannot leave the API base.
    ResultadoApi<ComMeta<Json>> requisicao_bruta(Metodo metodo, std::string_view rota, const ParesConsulta& consulta,
                                                 const std::optional<Json>& corpo) const;
    // The request of the folder view, method and path given as text: a method other than the
    // four names in capitals ("Método inválido.") or a path that caminho_permitido refuses
    // ("Caminho inválido.") ends with Invalido and nothing is sent.
    ResultadoApi<ComMeta<Json>> requisicao_bruta(std::string_view metodo, std::string_view rota,
                                                 const ParesConsulta& consulta, const std::optional<Json>& corpo) const;

    // Account, bookmarks and folders.
    ResultadoApi<Eu> obter_eu() const;
    ResultadoApi<ComMeta<std::vector<Favorito>>> listar_favoritos(const FiltroFavoritos& filtro, std::uint32_t limite,
                                                                  std::uint32_t pagina) const;
    // Pages of 100, one after the other, at most `paginas_maximas` of them.
    ResultadoApi<std::vector<Favorito>> listar_todos_favoritos(const FiltroFavoritos& filtro,
                                                               std::uint32_t paginas_maximas) const;
    ResultadoApi<ComMeta<std::vector<Pasta>>> listar_pastas() const;
    // The same list with each folder's place, as a connection keeps it.
    ResultadoApi<PastasDaConta> listar_pastas_da_conta() const;
    ResultadoApi<Favorito> criar_favorito(const DadosFavorito& dados) const;
    ResultadoApi<Favorito> atualizar_favorito(std::uint64_t id, const DadosFavorito& dados) const;
    ResultadoApi<Favorito> excluir_favorito(std::uint64_t id) const;
    ResultadoApi<Pasta> criar_pasta(std::string_view nome) const;
    ResultadoApi<Pasta> renomear_pasta(std::uint64_t id, std::string_view nome) const;
    ResultadoApi<PastaExcluida> excluir_pasta(std::uint64_t id, bool confirmar) const;

    // Notes.
    ResultadoApi<ComMeta<std::vector<NotaResumo>>> listar_notas(std::uint32_t limite, std::uint32_t pagina,
                                                                std::optional<std::string_view> busca) const;
    // Pages of 100, at most ten.
    ResultadoApi<std::vector<NotaResumo>> listar_todas_notas() const;
    ResultadoApi<Nota> obter_nota(std::uint64_t id) const;
    // `pasta`: note folder identifier, "sem-pasta", or the name of a folder to create.
    ResultadoApi<Nota> criar_nota(std::string_view titulo, std::string_view conteudo,
                                  const std::optional<std::string>& pasta) const;
    ResultadoApi<Nota> atualizar_nota(std::uint64_t id, const std::optional<std::string>& titulo,
                                      const std::optional<std::string>& pasta,
                                      const std::optional<ConteudoNota>& conteudo) const;
    ResultadoApi<void> excluir_nota(std::uint64_t id) const;

    // Note folders.
    ResultadoApi<ComMeta<std::vector<PastaNota>>> listar_pastas_notas() const;
    // The first folder with identifier `id` or, without one, the first whose name is the
    // same as `nome` apart from case, accents and blanks.
    ResultadoApi<std::optional<PastaNota>> achar_pasta_nota(std::optional<std::uint64_t> id,
                                                            std::string_view nome) const;
    ResultadoApi<PastaNota> criar_pasta_notas(std::string_view nome) const;
    // Creates a folder and moves every note without a folder into it.
    ResultadoApi<PastaNota> nomear_sem_pasta_notas(std::string_view nome) const;
    ResultadoApi<PastaNota> renomear_pasta_notas(std::uint64_t id, std::string_view nome) const;
    ResultadoApi<PastaNotaExcluida> excluir_pasta_notas(std::uint64_t id, bool confirmar) const;

    // Note files.
    ResultadoApi<ComMeta<std::vector<ArquivoNota>>> listar_arquivos_notas() const;
    ResultadoApi<ArquivoNota> mover_arquivo_nota(std::uint64_t id, std::optional<std::uint64_t> pasta) const;
    ResultadoApi<void> excluir_arquivo_nota(std::uint64_t id) const;
    // `pasta`: a note folder identifier in decimal; none sends "sem-pasta".
    ResultadoApi<ArquivoNota> enviar_arquivo_nota(std::string_view nome, std::span<const std::uint8_t> bytes,
                                                  const std::optional<std::string>& pasta) const;
    // The stored bytes: at most LIMITE_ARQUIVO_NOTA, and a PDF or an image.
    ResultadoApi<std::vector<std::uint8_t>> baixar_arquivo_nota(std::uint64_t id) const;

    // Bundles. Identifiers are checked with validar_identificador_pacote before they go
    // into a path.
    ResultadoApi<std::vector<PacoteResumo>> listar_pacotes() const;
    ResultadoApi<Pacote> obter_pacote(std::string_view identificador) const;
    ResultadoApi<PacoteResumo> criar_pacote(std::string_view slug, const std::optional<std::string>& descricao,
                                            std::optional<std::uint64_t> pasta) const;
    ResultadoApi<CargaPacote> carregar_pacote(std::string_view identificador) const;
    ResultadoApi<void> excluir_pacote(std::string_view identificador) const;

    // The service's API description, fetched without credentials every time.
    ResultadoApi<Json> obter_openapi() const;
    ResultadoApi<bool> aceita_pacote_de_pasta() const;
    ResultadoApi<bool> aceita_excluir_pacote() const;

private:
    // Made only by criar_cliente_api: a client always has its pool, token cell and lock.
    ClienteApi() = default;
    friend ClienteApi criar_cliente_api(std::string token, std::string_view origem,
                                        std::chrono::milliseconds limite);
    friend ClienteApi com_renovacao(ClienteApi cliente, Renovar renovar);

    // One exchange with the given token; a non-2xx answer becomes its ErroApi.
    ResultadoApi<RespostaHttp> executar_requisicao(const Requisicao& requisicao, const std::string& token,
                                                   const LeituraCorpo& leitura) const;
    static ErroApi resposta_inesperada(std::uint16_t status, const ErroLeitura& erro);
    // The pair "busca": trimmed, left out when nothing is left, cut to 200 characters.
    static void acrescentar_busca(ParesConsulta& consulta, std::optional<std::string_view> busca);
    ResultadoApi<void> enviar_ignorando_dados(const Requisicao& requisicao) const;

    std::string base_;
    std::shared_ptr<detalhe::ClienteHttp> cliente_;
    std::shared_ptr<detalhe::CelulaToken> token_;
    std::shared_ptr<detalhe::TravaJusta> trava_renovacao_;
    std::shared_ptr<const Renovar> renovar_;
};

// A client for the built-in service origin.
ClienteApi criar_cliente_api(std::string token);
// A client for another origin (scheme, host, optional port), with a whole-request time limit.
ClienteApi criar_cliente_api(std::string token, std::string_view origem,
                             std::chrono::milliseconds limite = std::chrono::seconds(15));
// The same client with `renovar` as its refresh hook (copies made before keep theirs).
ClienteApi com_renovacao(ClienteApi cliente, Renovar renovar);

// ---- value helpers ----------------------------------------------------------------------

// Folder value text of a destination, or none when `incluir` is false.
std::optional<std::string> texto_pasta(bool incluir, std::optional<std::uint64_t> destino);
std::optional<std::string> texto_numero(std::optional<std::uint64_t> numero);
std::string texto_numero_ou(std::optional<std::uint64_t> numero, std::string_view padrao);
// Appends the text encoded as application/x-www-form-urlencoded (WHATWG URL standard).
void codificar_formulario(std::string& saida, std::string_view texto);
// Whether the text holds a Unicode White_Space character.
bool contem_espaco(std::string_view texto);

// The resources the folder view may reach.
inline constexpr std::array<std::string_view, 6> PREFIXOS_PERMITIDOS = {"/arvore", "/pastas", "/favoritos",
                                                                       "/notas", "/arquivos-notas", "/pacotes"};
inline constexpr std::string_view TEXTO_METODO_INVALIDO = "Método inválido.";
inline constexpr std::string_view TEXTO_CAMINHO_INVALIDO = "Caminho inválido.";
// "GET", "POST", "PATCH" or "DELETE", byte for byte.
std::optional<Metodo> ler_metodo(std::string_view texto);
// A prefix of PREFIXOS_PERMITIDOS alone, or followed by "/" and non-empty segments of ASCII
// letters, digits, "-" and "_", separated by "/"; the segment right after "/pacotes" may also be
// a bundle identifier (two such runs around one "."). Nothing else: no "%", "?", "#", "\",
// blank, control character, other "." or empty segment.
bool caminho_permitido(std::string_view caminho);

// A bundle name: 1 to 50 ASCII letters, digits, "-" or "_".
bool validar_nome_pacote(std::string_view texto);
// handle.name: at most 120 bytes, exactly one full stop, both parts non-empty and made of
// ASCII letters, digits, "-" or "_".
bool validar_identificador_pacote(std::string_view texto);

}  // namespace korvane
