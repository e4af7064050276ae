// One operation of the manual view (add a link, rename a notes folder, delete a bundle...), as
// the page sends it in the argument "op" of the `manual` command, and its reader.
//
// The record is only read, never written. Texts are kept exactly as sent (untrimmed); the
// executor (executor.hpp) makes every check of content. Reading is pure and never throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvane/registros/json.hpp"
#include "korvane/registros/registros.hpp"

namespace korvane {

namespace manual {

// Folder members: an identifier, or none (no folder / not given).
using IdOpcional = std::optional<std::uint64_t>;

struct AdicionarLink {
    std::string url;
    std::string titulo;
    IdOpcional pasta;
    std::string pasta_nova;  // name of a bookmark folder to use or create
    bool operator==(const AdicionarLink&) const = default;
};
struct EditarLink {
    Favorito favorito;
    std::string titulo;
    std::string url;
    IdOpcional pasta;
    bool operator==(const EditarLink&) const = default;
};
struct MoverLink {
    Favorito favorito;
    IdOpcional pasta;
    bool operator==(const MoverLink&) const = default;
};
struct ExcluirLink {
    Favorito favorito;
    bool operator==(const ExcluirLink&) const = default;
};
struct CriarPasta {
    std::string nome;
    bool operator==(const CriarPasta&) const = default;
};
struct RenomearPasta {
    std::uint64_t pasta = 0;
    std::string nome;
    bool operator==(const RenomearPasta&) const = default;
};
struct ExcluirPasta {
    std::uint64_t pasta = 0;
    bool operator==(const ExcluirPasta&) const = default;
};
struct CriarNota {
    std::string titulo;
    std::string texto;
    IdOpcional pasta;
    std::string pasta_nova;  // name of a notes folder to use or create
    bool operator==(const CriarNota&) const = default;
};
struct AcrescentarNota {
    NotaResumo nota;
    std::string texto;
    bool operator==(const AcrescentarNota&) const = default;
};
// `original`: the content the edit started from, as the page had loaded it.
struct EditarNota {
    std::uint64_t id = 0;
    std::string titulo;
    std::string original;
    std::string conteudo;
    IdOpcional pasta;
    std::string pasta_nova;
    bool operator==(const EditarNota&) const = default;
};
struct CriarPastaNota {
    std::string nome;
    bool operator==(const CriarPastaNota&) const = default;
};
struct RenomearPastaNota {
    std::uint64_t pasta = 0;
    std::string nome;
    bool operator==(const RenomearPastaNota&) const = default;
};
struct ExcluirPastaNota {
    std::uint64_t pasta = 0;
    bool operator==(const ExcluirPastaNota&) const = default;
};
// A new notes folder that takes in every note and note file without a folder.
struct NomearSemPastaNota {
    std::string nome;
    bool operator==(const NomearSemPastaNota&) const = default;
};
struct MoverNota {
    NotaResumo nota;
    IdOpcional pasta;
    bool operator==(const MoverNota&) const = default;
};
struct RenomearNota {
    NotaResumo nota;
    std::string titulo;
    bool operator==(const RenomearNota&) const = default;
};
struct ExcluirNota {
    NotaResumo nota;
    bool operator==(const ExcluirNota&) const = default;
};
struct MoverArquivoNota {
    ArquivoNota arquivo;
    IdOpcional pasta;
    bool operator==(const MoverArquivoNota&) const = default;
};
struct ExcluirArquivoNota {
    ArquivoNota arquivo;
    bool operator==(const ExcluirArquivoNota&) const = default;
};
// `pasta` none: every bookmark of the account.
struct CriarPacote {
    std::string nome;
    std::string descricao;
    IdOpcional pasta;
    bool operator==(const CriarPacote&) const = default;
};
struct CarregarPacote {
    std::string identificador;
    bool operator==(const CarregarPacote&) const = default;
};
struct ExcluirPacote {
    std::string identificador;
    bool operator==(const ExcluirPacote&) const = default;
};

}  // namespace manual

// One operation; the alternative's index is the operation's number, in the order of
// NOMES_OPERACOES_MANUAIS.
using Manual = std::variant<manual::AdicionarLink, manual::EditarLink, manual::MoverLink, manual::ExcluirLink,
                            manual::CriarPasta, manual::RenomearPasta, manual::ExcluirPasta, manual::CriarNota,
                            manual::AcrescentarNota, manual::EditarNota, manual::CriarPastaNota,
                            manual::RenomearPastaNota, manual::ExcluirPastaNota, manual::NomearSemPastaNota,
                            manual::MoverNota, manual::RenomearNota, manual::ExcluirNota, manual::MoverArquivoNota,
                            manual::ExcluirArquivoNota, manual::CriarPacote, manual::CarregarPacote,
                            manual::ExcluirPacote>;

inline constexpr auto NOMES_OPERACOES_MANUAIS = std::to_array<std::string_view>({
    "adicionar_link", "editar_link", "mover_link", "excluir_link", "criar_pasta", "renomear_pasta",
    "excluir_pasta", "criar_nota", "acrescentar_nota", "editar_nota", "criar_pasta_nota",
    "renomear_pasta_nota", "excluir_pasta_nota", "nomear_sem_pasta_nota", "mover_nota", "renomear_nota",
    "excluir_nota", "mover_arquivo_nota", "excluir_arquivo_nota", "criar_pacote", "carregar_pacote",
    "excluir_pacote",
});
static_assert(NOMES_OPERACOES_MANUAIS.size() == std::variant_size_v<Manual>);

// The operation's index for its exact name (letter case included); otherwise the
// unknown-operation error, which quotes the text and lists the 22 names in order.
Lido<std::size_t> identificar_op_manual(std::string_view nome);

// Reads an operation from a parsed value, in one of two forms:
// - an object whose member "op" (anywhere in it) names the operation and whose other members
//   are the operation's own; unknown members are skipped unread, a missing required member
//   is an error, a missing text with a default is empty and a missing folder id is none;
// - an array: the name first, then the members in declaration order (texts with a default,
//   and the folder of criar_nota and editar_nota, may be left off the end).
// A bad or unknown "op" is reported before any member; a member of the wrong type before a
// missing one. Null stands only where a folder id does.
Lido<Manual> desserializar_manual(const Json& valor);

}  // namespace korvane
