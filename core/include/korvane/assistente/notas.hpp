// Note-editing rules and note comparison.
//
// The fixed rules that change a note without the local model (ticking one checklist item,
// replacing a word everywhere), the clean-up of a note search, the title a new note takes from
// its own text, and two line-by-line comparisons of an old and a new note text.
//
// Every function is pure and reentrant. A rule that does not apply answers nothing and the
// caller takes its next step; nothing here fails or throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Words that make an instruction a request to tick an item (normalised form).
inline constexpr auto PALAVRAS_FEITO = std::to_array<std::string_view>({
    "done", "marca", "risca", "feito", "feita", "check", "marcar", "marque", "riscar", "risque",
    "pronto", "pronta", "comprado", "comprada", "concluido", "concluida",
});
static_assert(PALAVRAS_FEITO.size() == 16);

// Words dropped from such an instruction before the item is looked for.
inline constexpr auto PALAVRAS_IGNORADAS = std::to_array<std::string_view>({
    "marcar", "marca", "marque", "riscar", "risca", "risque", "como", "feito", "feita", "feitos",
    "feitas", "comprado", "comprada", "comprados", "compradas", "concluido", "concluida", "pronto",
    "pronta", "ok", "tarefa", "item", "o", "a", "os", "as", "de", "do", "da", "dos", "das", "na",
    "no", "nas", "nos", "lista", "nota", "ja", "eu", "mark", "done", "check",
});
static_assert(PALAVRAS_IGNORADAS.size() == 42);

// Stop words of a note search.
inline constexpr auto PALAVRAS_VAZIAS_NOTAS = std::to_array<std::string_view>({
    "a", "o", "as", "os", "de", "da", "do", "na", "no", "my", "das", "dos", "meu", "the", "meus",
    "nota", "note", "list", "minha", "notas", "lista", "sobre", "minhas",
});
static_assert(PALAVRAS_VAZIAS_NOTAS.size() == 23);

// Longest title a note takes from its own text.
inline constexpr std::size_t TAMANHO_TITULO_DERIVADO = 60;

// Largest old-lines x new-lines product compared through the full table; above it both
// comparisons fall back to linear work.
inline constexpr std::uint64_t LIMITE_CELULAS_COMPARACAO = 4'000'000;

// Lines of the change summary in the question of a note edit.
inline constexpr std::size_t LINHAS_RESUMO_EDICAO = 12;

// A replace instruction: the text to find and its replacement.
struct Troca {
    std::string buscar;
    std::string por;
    bool operator==(const Troca&) const = default;
};

// Ticks the one open checklist item that the instruction names ("marca leite como feito"):
// the first "[ ]" of that line becomes "[x]", every other byte stays. Nothing when the
// instruction is no tick request, names no item, or fits no line or more than one.
std::optional<std::string> marcar_tarefa(std::string_view nota, std::string_view instrucao);

// Whether one line is an open checklist item ("- [ ] ", "* [ ] " or "+ [ ] " after leading
// white space) holding every item word as a whole token.
bool item_de_checklist(std::string_view linha, const std::vector<std::string>& palavras);

// Reads "troca X por Y" (and its variants); nothing when the instruction is no replacement,
// X is empty or X equals Y.
std::optional<Troca> ler_troca(std::string_view instrucao);

// Replaces the text to find everywhere in the note, as a whole word at alphanumeric ends and
// ignoring case; each match takes the replacement in the match's own case form. Nothing when
// the instruction is no replacement or the text does not occur.
std::optional<std::string> trocar_palavras(std::string_view nota, std::string_view instrucao);

// The search text without stop words; nothing when that removes nothing or everything.
std::optional<std::string> tirar_palavras_vazias(std::string_view busca);
// True when the word is not a stop word of a note search.
bool sem_palavras_vazias(std::string_view palavra);

// The title a note takes from its text: the first filled line without heading marks and list
// markers, at most 60 characters, first character upper-cased; "Nota" when nothing is left.
std::string derivar_titulo(std::string_view texto);

// Lays a rewritten text over the old one: lines equal apart from trailing white space come
// back as they were in the old text, and a final line feed that the new text dropped is put
// back. Above LIMITE_CELULAS_COMPARACAO the new text comes back unchanged.
std::string mesclar_linhas(std::string_view velho, std::string_view novo);

// Summary of the changes: "− " removed lines, "+ " added lines, "…" between separate groups,
// at most `limite` lines then "… e mais N linhas". Empty when nothing changed.
std::string comparar_linhas(std::string_view velho, std::string_view novo, std::size_t limite);

}  // namespace korvane
