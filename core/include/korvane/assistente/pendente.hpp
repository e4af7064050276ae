// Writes that wait for the user's confirmation.
//
// Nothing that changes the user's data on the service is done when it is asked for: every
// step that would write ends with an AcaoPendente, a complete description of one write. The
// command layer keeps it, shows the question of descrever_acao_pendente with the flags of
// confirmacao_acao_pendente, and hands it to executar_acao_pendente (assistente.hpp) only when
// the user confirms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane/registros/registros.hpp"

namespace korvane {

// Most bundles of one's own that an account may have.
inline constexpr std::uint64_t LIMITE_PACOTES = 10;

namespace pendente {

// 0. A new bookmark. `dados.pasta`: an existing folder's id in decimal, the name of a folder
// that does not exist yet (`nova` true), or absent for no folder. `nome_pasta` is the folder
// as shown; `aviso` an optional warning line shown under the question.
struct AdicionarLink {
    DadosFavorito dados;
    std::optional<std::string> nome_pasta;
    std::optional<std::string> aviso;
    bool nova = false;
    bool operator==(const AdicionarLink&) const = default;
};
// 1. A change of one bookmark; `dados` holds only what changes ("sem-pasta" takes it out of
// every folder).
struct EditarLink {
    Favorito favorito;
    DadosFavorito dados;
    std::optional<std::string> nome_pasta;
    bool nova = false;
    bool operator==(const EditarLink&) const = default;
};
// 2.
struct CriarPasta {
    std::string nome;
    bool operator==(const CriarPasta&) const = default;
};
// 3.
struct RenomearPasta {
    Pasta pasta;
    std::string nome;
    bool operator==(const RenomearPasta&) const = default;
};
// 4.
struct ExcluirLink {
    Favorito favorito;
    bool operator==(const ExcluirLink&) const = default;
};
// 5. `pasta.links` decides the question and whether the deletion is confirmed to the service.
struct ExcluirPasta {
    Pasta pasta;
    bool operator==(const ExcluirPasta&) const = default;
};
// 6. `pasta`: a notes folder's id in decimal or the name of one the service creates.
struct CriarNota {
    std::string titulo;
    std::string conteudo;
    std::optional<std::string> aviso;
    std::optional<std::string> pasta;
    bool operator==(const CriarNota&) const = default;
};
// 7.
struct AcrescentarNota {
    NotaResumo nota;
    std::string texto;
    bool operator==(const AcrescentarNota&) const = default;
};
// 8. `nota` is the note as read when the change was made; its `conteudo` is checked again
// before the write. `conteudo` is the whole new text.
struct EditarNota {
    Nota nota;
    std::string conteudo;
    std::optional<std::string> titulo;
    std::optional<std::string> pasta;
    bool operator==(const EditarNota&) const = default;
};
// 9.
struct CriarPastaNota {
    std::string nome;
    bool operator==(const CriarPastaNota&) const = default;
};
// 10.
struct RenomearPastaNota {
    PastaNota pasta;
    std::string nome;
    bool operator==(const RenomearPastaNota&) const = default;
};
// 11. The counts as last read decide the question, the strength and the request.
struct ExcluirPastaNota {
    PastaNota pasta;
    bool operator==(const ExcluirPastaNota&) const = default;
};
// 12. A new notes folder that receives every note and note file without a folder.
struct NomearSemPastaNota {
    std::string nome;
    std::uint64_t notas = 0;
    std::uint64_t arquivos = 0;
    bool operator==(const NomearSemPastaNota&) const = default;
};
// 13. `pasta` absent: out of every folder. `destino`: the folder's name, or "Sem pasta".
struct MoverNota {
    std::optional<std::uint64_t> pasta;
    NotaResumo nota;
    std::string destino;
    bool operator==(const MoverNota&) const = default;
};
// 14.
struct MoverArquivoNota {
    std::optional<std::uint64_t> pasta;
    ArquivoNota arquivo;
    std::string destino;
    bool operator==(const MoverArquivoNota&) const = default;
};
// 15.
struct ExcluirArquivoNota {
    ArquivoNota arquivo;
    bool operator==(const ExcluirArquivoNota&) const = default;
};
// 16.
struct RenomearNota {
    NotaResumo nota;
    std::string titulo;
    bool operator==(const RenomearNota&) const = default;
};
// 17.
struct ExcluirNota {
    NotaResumo nota;
    bool operator==(const ExcluirNota&) const = default;
};
// 18. `nome` is sent as the slug; `pasta` absent: all of the user's links.
struct CriarPacote {
    std::string nome;
    std::string descricao;
    std::string identificador;
    std::optional<PastaRef> pasta;
    std::uint64_t links = 0;
    std::uint64_t pacotes_proprios = 0;
    bool operator==(const CriarPacote&) const = default;
};
// 19. `pastas`: the folders its links go into, sorted, without repeats.
struct CarregarPacote {
    std::string identificador;
    std::vector<std::string> pastas;
    std::uint64_t links = 0;
    bool operator==(const CarregarPacote&) const = default;
};
// 20. `notas` and `arquivos`: what a bundle made with whole folders carries besides links.
struct ExcluirPacote {
    std::string identificador;
    std::uint64_t links = 0;
    std::uint64_t notas = 0;
    std::uint64_t arquivos = 0;
    bool operator==(const ExcluirPacote&) const = default;
};

}  // namespace pendente

// One write waiting for confirmation; the alternative's index is the kind's number.
using AcaoPendente =
    std::variant<pendente::AdicionarLink, pendente::EditarLink, pendente::CriarPasta, pendente::RenomearPasta,
                 pendente::ExcluirLink, pendente::ExcluirPasta, pendente::CriarNota, pendente::AcrescentarNota,
                 pendente::EditarNota, pendente::CriarPastaNota, pendente::RenomearPastaNota,
                 pendente::ExcluirPastaNota, pendente::NomearSemPastaNota, pendente::MoverNota,
                 pendente::MoverArquivoNota, pendente::ExcluirArquivoNota, pendente::RenomearNota,
                 pendente::ExcluirNota, pendente::CriarPacote, pendente::CarregarPacote, pendente::ExcluirPacote>;

inline constexpr std::size_t QUANTIDADE_TIPOS_PENDENTES = std::variant_size_v<AcaoPendente>;
static_assert(QUANTIDADE_TIPOS_PENDENTES == 21);

// The flags of the confirmation reply.
struct FlagsConfirmacao {
    bool perigo = false;  // the write destroys data
    bool forte = false;   // ask a second time
    bool aviso = false;   // something to read before saying yes
    std::optional<std::string> sim;  // label of the yes button when not the default one
    bool operator==(const FlagsConfirmacao&) const = default;
};

// The question shown to the user. Reads only the record; never fails. The names, titles and
// addresses it quotes are shown as nome_de_fora gives them.
std::string descrever_acao_pendente(const AcaoPendente& acao);
FlagsConfirmacao flags_acao_pendente(const AcaoPendente& acao);
// The whole "confirmar" reply: the question and the flags.
saida::Confirmar confirmacao_acao_pendente(const AcaoPendente& acao);
// Whether the bookmark folder list is read again after this write succeeds.
bool recarrega_pastas(const AcaoPendente& acao);

}  // namespace korvane
