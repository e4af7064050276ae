// The assistant's dialogue steps on bookmarks and folders, the folder look-ups on the list a
// connection keeps, and the executor of confirmed writes.
//
// Every function runs in the task of the command that called it, which holds the connection
// exclusively for the whole call (across every service call); nothing here locks anything.
// Service calls block the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/servico/api.hpp"
#include "korvane/assistente/pendente.hpp"
#include "korvane/modelo/motor.hpp"
#include "korvane/registros/registros.hpp"

namespace korvane {

// ---- step outcome -----------------------------------------------------------------------

namespace passo {
struct Favoritos {
    std::string titulo;
    std::vector<Favorito> itens;
    bool operator==(const Favoritos&) const = default;
};
struct Pastas {
    std::vector<Pasta> itens;
    bool operator==(const Pastas&) const = default;
};
struct Mensagem {
    std::string texto;
    bool operator==(const Mensagem&) const = default;
};
struct Confirmar {
    AcaoPendente acao;
    bool operator==(const Confirmar&) const = default;
};
// Several bookmarks match: `itens` as offered, `acao` to be continued on the picked one.
struct EscolherFavorito {
    std::string pergunta;
    std::vector<Favorito> itens;
    Acao acao;
    bool operator==(const EscolherFavorito&) const = default;
};
struct Notas {
    std::string titulo;
    std::vector<NotaResumo> itens;
    bool operator==(const Notas&) const = default;
};
struct Nota {
    std::string titulo;
    std::string conteudo;
    std::optional<std::string> link;
    std::optional<PastaRef> pasta;
    bool operator==(const Nota&) const = default;
};
struct EscolherNota {
    std::string pergunta;
    std::vector<NotaResumo> itens;
    Acao acao;
    bool operator==(const EscolherNota&) const = default;
};
}  // namespace passo

// The outcome of one assistant step; the alternative's index is the variant number.
using Passo = std::variant<passo::Favoritos, passo::Pastas, passo::Mensagem, passo::Confirmar,
                           passo::EscolherFavorito, passo::Notas, passo::Nota, passo::EscolherNota>;

// ---- assistant error --------------------------------------------------------------------

namespace erro_assistente {
// A failed service call, unchanged.
struct Api {
    ErroApi erro;
    bool operator==(const Api&) const = default;
};
// A failed local-model call, as the display text of the model's error.
struct Ia {
    std::string texto;
    bool operator==(const Ia&) const = default;
};
struct PrecisaIa {
    bool operator==(const PrecisaIa&) const = default;
};
// The note changed on the service after the change was proposed.
struct NotaMudou {
    bool operator==(const NotaMudou&) const = default;
};
}  // namespace erro_assistente

inline constexpr std::string_view TEXTO_PRECISA_IA = "esse pedido precisa da IA, que não está ligada";
inline constexpr std::string_view TEXTO_NOTA_MUDOU =
    "A nota mudou enquanto você confirmava. Peça de novo para ver a versão atual.";

struct ErroAssistente {
    using Valor = std::variant<erro_assistente::Api, erro_assistente::Ia, erro_assistente::PrecisaIa,
                               erro_assistente::NotaMudou>;
    Valor valor;

    template <class T>
    bool eh() const { return std::holds_alternative<T>(valor); }
    template <class T>
    const T* como() const { return std::get_if<T>(&valor); }
    bool operator==(const ErroAssistente&) const = default;
};

inline ErroAssistente erro_de_api(ErroApi erro) { return ErroAssistente{erro_assistente::Api{std::move(erro)}}; }

// The error's own display text (the command layer puts its own sentence in place of the
// invalid-key text).
std::string exibir_erro_assistente(const ErroAssistente& erro);

template <class T>
using ResultadoAssistente = std::expected<T, ErroAssistente>;

// ---- the connection ---------------------------------------------------------------------

// What the assistant uses of the connection of the account in use. It refers to the
// connection's own members, so a folder reload lands in the connection itself.
struct ContextoConexao {
    const ClienteApi& cliente;
    // The account's bookmark folders as last read, in the service's order, every level of the
    // one folder tree.
    std::vector<Pasta>& pastas;
    // Scopes granted to the access in use; none: no list is known.
    const std::optional<std::vector<std::string>>& permissoes;
    // The local model's chat client while an engine runs; null otherwise (always, in this
    // edition).
    const ClienteIa* cliente_ia = nullptr;
    // The ids of the kept folders that sit inside another folder, ascending; replaced with
    // `pastas`. Null: not known, and every kept folder counts as a top-level one.
    std::vector<std::uint64_t>* subpastas = nullptr;
    // Set, without any lock, when the account's folders may have changed since `pastas` was
    // read (the folder tree read or written, a write refused, a confirmed write whose reload
    // failed); the next look-up that loads the list reads it again. Null: the list is only read
    // when empty.
    std::atomic<bool>* pastas_vencidas = nullptr;
};

// Where a bookmark goes. No folder: `pasta` and `nome_pasta` absent, `nova` false.
struct DestinoPasta {
    // As the service takes it: an existing folder's id in decimal, or a new folder's name.
    std::optional<std::string> pasta;
    // As shown to the user.
    std::optional<std::string> nome_pasta;
    // The folder does not exist yet.
    bool nova = false;
    bool operator==(const DestinoPasta&) const = default;
};

// ---- steps ------------------------------------------------------------------------------

// Move (any kind but excluir and renomear_favorito), rename or delete one settled bookmark.
Passo agir_no_favorito(const ContextoConexao& conexao, const Acao& acao, Favorito favorito);
// The continuation of a bookmark choice: the kept action on the picked bookmark. A move loads
// the folder list first (emptied or out of date since the choice was offered); its failure is
// the step's error.
ResultadoAssistente<Passo> escolher_favorito(const ContextoConexao& conexao, const Acao& acao, Favorito favorito);
Passo passo_criar_pasta(const ContextoConexao& conexao, const Acao& acao);
Passo passo_renomear_pasta(const ContextoConexao& conexao, const Acao& acao);
Passo passo_criar_nota(const Acao& acao);

// ---- folder look-ups and small rules ----------------------------------------------------

DestinoPasta resolver_pasta_destino(const ContextoConexao& conexao, std::string_view texto);
// The same for a name typed as a new folder in a form: the service takes a name for a
// top-level folder (it reuses one of that name, or makes one), so only the kept top-level
// folders are looked at; a subfolder of that name is chosen from the list, by its id.
DestinoPasta resolver_pasta_no_topo(const ContextoConexao& conexao, std::string_view texto);
// The first kept folder with the same name (accents, case and blanks aside), or null.
const Pasta* achar_pasta(const std::vector<Pasta>& pastas, std::string_view nome);
const Pasta* achar_pasta(const ContextoConexao& conexao, std::string_view nome);
// The same among the top-level folders only.
const Pasta* achar_pasta_no_topo(const ContextoConexao& conexao, std::string_view nome);
// False for a folder that the kept list places inside another folder.
bool pasta_no_topo(const ContextoConexao& conexao, std::uint64_t id);
const Pasta* achar_pasta_por_id(const std::vector<Pasta>& pastas, std::uint64_t id);
const Pasta* achar_pasta_por_id(const ContextoConexao& conexao, std::uint64_t id);
std::vector<std::string> nomes_das_pastas(const ContextoConexao& conexao);
// Reads the folder list when the kept one is empty or out of date; true when it was read by
// this call. On failure the list stays as it was (and still counts as out of date).
std::expected<bool, ErroApi> garantir_pastas(const ContextoConexao& conexao);
// Reads the folder list afresh, whatever is kept.
std::expected<void, ErroApi> recarregar_pastas(const ContextoConexao& conexao);
// After garantir_pastas (`lida_agora`, what it gave): reads the list once more when it was not
// read just now and lacks one of `ids`, a folder made since it was read (on the site, on another
// device, by a write that does not reload it). An id still missing then is a folder gone.
std::expected<void, ErroApi> conhecer_pastas(const ContextoConexao& conexao, std::span<const std::uint64_t> ids,
                                             bool lida_agora);
// "raiz", "nenhuma", "sem-pasta", "sem pasta", "fora de pasta", "nenhuma pasta".
bool indica_sem_pasta(std::string_view texto);
// " em {folder}" (the name as nome_de_fora gives it), or empty for a bookmark in no folder.
std::string sufixo_em_pasta(const Favorito& favorito);
// No list: allowed. Otherwise the exact scope or "*" must be in it.
bool tem_permissao(const std::optional<std::vector<std::string>>& permissoes, std::string_view escopo);
bool tem_permissao(const ContextoConexao& conexao, std::string_view escopo);
std::vector<Favorito> filtrar_por_nomes(const std::vector<Favorito>& favoritos, std::string_view nome);
std::vector<NotaResumo> filtrar_por_nomes(const std::vector<NotaResumo>& notas, const std::vector<std::string>& nomes);

// The notes-folder value of a note write from a form's choice: an existing notes folder's id
// (`pasta`) or the name of a new one (`pasta_nova`, trimmed and cut to 100 characters). A name
// that the service would read as something else than a name (only digits, or "sem-pasta") is
// created at once and its new id returned; the kept folder list is then emptied, since links
// and notes share the folders.
ResultadoApi<std::optional<std::string>> achar_ou_criar_pasta_nota(std::optional<std::uint64_t> pasta,
                                                                   std::string_view pasta_nova,
                                                                   const ContextoConexao& conexao);

// True for a folder name that a "pasta" text would not carry as a name: only the digits 0 to 9
// (read as an id), or "sem-pasta" in any case (read as no folder).
bool nome_de_pasta_ambiguo(std::string_view nome);

// ---- confirmed writes -------------------------------------------------------------------

// Performs one confirmed write and gives its one-line result text (the names and titles in it
// as nome_de_fora gives them; the request carries them as they are). Exactly one write request,
// with two exceptions: an EditarNota first reads the note again and stops with NotaMudou when
// it changed; a bookmark going to a new folder whose name is ambiguous in a "pasta" text has
// that folder created first. After the writes that can change the bookmark folders the kept
// list is read again (a failure of that reload is ignored); after a failed write it counts as
// out of date.
ResultadoAssistente<std::string> executar_acao_pendente(const ContextoConexao& conexao, AcaoPendente acao);

}  // namespace korvane
