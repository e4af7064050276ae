// Note-editing rules: ticking a checklist item, replacing a word, the note search clean-up and
// the title of a new note.
#include "korvane/assistente/notas.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "expressao.hpp"
#include "korvane/texto/texto.hpp"

namespace korvane {

namespace {

// ---- characters -------------------------------------------------------------------------

// The character at `i` (U+FFFD for an ill-formed sequence); `i` moves past it.
UChar32 proximo(std::string_view s, std::size_t& i) {
    // U8_NEXT works on int32 offsets and sets c negative for an ill-formed sequence, while still
    // moving past it.
    auto pos = static_cast<std::int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(s.data(), pos, static_cast<std::int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? 0xFFFD : c;
}

// The character that ends at `fim`; `fim` moves to its start.
UChar32 anterior(std::string_view s, std::size_t inicio, std::size_t& fim) {
    // U8_PREV never steps back before inicio.
    auto pos = static_cast<std::int32_t>(fim);
    UChar32 c = 0;
    U8_PREV(s.data(), static_cast<std::int32_t>(inicio), pos, c);
    fim = static_cast<std::size_t>(pos);
    return c < 0 ? 0xFFFD : c;
}

bool espaco(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }
bool letra(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0; }
bool maiuscula(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_UPPERCASE) != 0; }

// Counts letters plus decimal digits, letter numbers and other numbers. These characters decide
// word edges for checklist tokens and for \b around a replaced text.
bool alfanumerico(UChar32 c) {
    if (letra(c)) return true;
    const auto categoria = u_charType(c);
    return categoria == U_DECIMAL_DIGIT_NUMBER || categoria == U_LETTER_NUMBER || categoria == U_OTHER_NUMBER;
}

// Trims leading White_Space only, one character at a time, and leaves the end as written.
std::string_view aparar_inicio(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        if (!espaco(proximo(s, j))) break;
        i = j;
    }
    return s.substr(i);
}


// Case mapping uses the root locale, so no language-specific rule, such as Turkish dotted i,
// applies.
std::string maiusculas(std::string_view s) {
    std::string saida;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(saida);
    return saida;
}

std::string minusculas(std::string_view s) {
    std::string saida;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(saida);
    return saida;
}

// The text with its first character upper-cased (full mapping) and the rest as written.
std::string primeira_maiuscula(std::string_view s) {
    // Only the first character is mapped. For example, "élan" gives "Élan", and "ßx" gives "SSx"
    // because the mapping is full.
    if (s.empty()) return {};
    std::size_t i = 0;
    proximo(s, i);
    std::string saida = maiusculas(s.substr(0, i));
    saida.append(s.substr(i));
    return saida;
}

template <std::size_t N>
bool na_tabela(const std::array<std::string_view, N>& tabela, std::string_view palavra) {
    return std::find(tabela.begin(), tabela.end(), palavra) != tabela.end();
}

// Words at runs of white space, none empty.
std::vector<std::string_view> palavras_por_espacos(std::string_view texto) {
    // Example: "a  b " gives {"a", "b"}. Leading, repeated and trailing spaces produce no empty
    // words.
    std::vector<std::string_view> palavras;
    std::size_t i = 0;
    std::size_t inicio = std::string_view::npos;
    while (i < texto.size()) {
        std::size_t j = i;
        if (espaco(proximo(texto, j))) {
            if (inicio != std::string_view::npos) palavras.push_back(texto.substr(inicio, i - inicio));
            inicio = std::string_view::npos;
        } else if (inicio == std::string_view::npos) {
            inicio = i;
        }
        i = j;
    }
    if (inicio != std::string_view::npos) palavras.push_back(texto.substr(inicio));
    return palavras;
}

// ---- regular expressions ----------------------------------------------------------------

// Opening and closing quotes that may surround either text of a replace instruction.
#define KORVANE_ABRE "[\"\u201C'\u00AB]?"
#define KORVANE_FECHA "[\"\u201D'\u00BB]?"
// Case-insensitive. It matches a verb, optional article and noun words, the first text, a
// connector and the second text, each text optionally quoted, with an optional final "." or "!".
// Both text groups are lazy.
constexpr std::string_view PADRAO_TROCA =
    "(?i)^\\s*"
    "(?:troca|trocar|troque|substitui|substituir|substitua|muda|mudar|mude|altera|alterar|altere|change|replace)"
    "\\s+(?:(?:a|as|o|os)\\s+)?"
    "(?:palavras?\\s+|termos?\\s+|nomes?\\s+|todos?\\s+(?:os\\s+)?)?" KORVANE_ABRE "(.+?)" KORVANE_FECHA
    "\\s+(?:por|pra|para|pelo|pela|with|to|by)\\s+" KORVANE_ABRE "(.+?)" KORVANE_FECHA "\\s*[.!]?\\s*$";
#undef KORVANE_ABRE
#undef KORVANE_FECHA
// Pins the pattern to a fixed byte length, so any change to it must update this number as well.
static_assert(PADRAO_TROCA.size() == 302);

// Compiled once on first use, with counting, because its lazy groups can backtrack over a long
// instruction.
const Expressao& re_troca() {
    static const Expressao expressao(PADRAO_TROCA, true);
    return expressao;
}

// A text matched character for character: every ASCII character that is not a letter or a
// digit is escaped (PCRE2 takes any such escape literally); other characters stand for
// themselves.
void escapar(std::string_view texto, std::string& padrao) {
    // Bytes at or above 0x80 pass through unchanged, so multi-byte UTF-8 characters stay intact.
    // For example, "a.b" becomes "a\.b".
    for (const char c : texto) {
        const auto b = static_cast<unsigned char>(c);
        const bool ascii_alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        if (b < 0x80 && !ascii_alnum) {
            // A NUL byte is written as the \x{0} escape rather than as a backslash followed by the
            // byte.
            if (b == 0) {
                padrao += "\\x{0}";
                continue;
            }
            padrao.push_back('\\');
        }
        padrao.push_back(c);
    }
}

bool tem_letra(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
        if (letra(proximo(s, i))) return true;
    return false;
}

bool todas_letras_maiusculas(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const UChar32 c = proximo(s, i);
        if (letra(c) && !maiuscula(c)) return false;
    }
    return true;
}

// The form of the replacement that follows the case of one match.
std::string forma_da_troca(std::string_view casado, const Troca& troca) {
    // With buscar "gato" and por "cão": "gato" and a letterless match keep por as written, "GATO"
    // gives "CÃO", "Gato" gives "Cão", and "gAto" falls through to "cão".
    if (casado == troca.buscar || !tem_letra(casado)) return troca.por;
    if (todas_letras_maiusculas(casado)) return maiusculas(troca.por);
    std::size_t i = 0;
    if (maiuscula(proximo(casado, i))) return primeira_maiuscula(troca.por);
    return minusculas(troca.por);
}

// Open items in the three bullet forms, each with exactly one space before and after the box.
constexpr std::array<std::string_view, 3> PREFIXOS_ABERTOS = {"- [ ] ", "* [ ] ", "+ [ ] "};

}  // namespace

// ---- checklist --------------------------------------------------------------------------

bool item_de_checklist(std::string_view linha, const std::vector<std::string>& palavras) {
    // Leading white space is trimmed, and the line must start with an open prefix.
    const std::string_view resto = aparar_inicio(linha);
    if (std::none_of(PREFIXOS_ABERTOS.begin(), PREFIXOS_ABERTOS.end(),
                     [&](std::string_view prefixo) { return resto.starts_with(prefixo); }))
        return false;
    // The normalized rest, prefix included, is split into tokens at each non-alphanumeric
    // character. Every given word must equal a whole token: "- [ ] comprar pão" holds "comprar"
    // but not "compra".
    const std::string normal = normalizar(resto);
    std::vector<std::string_view> fichas;
    std::size_t i = 0;
    std::size_t inicio = 0;
    while (i < normal.size()) {
        std::size_t j = i;
        if (!alfanumerico(proximo(normal, j))) {
            if (i > inicio) fichas.push_back(std::string_view(normal).substr(inicio, i - inicio));
            inicio = j;
        }
        i = j;
    }
    if (normal.size() > inicio) fichas.push_back(std::string_view(normal).substr(inicio));
    return std::all_of(palavras.begin(), palavras.end(), [&](const std::string& palavra) {
        return std::find(fichas.begin(), fichas.end(), palavra) != fichas.end();
    });
}

std::optional<std::string> marcar_tarefa(std::string_view nota, std::string_view instrucao) {
    // Declines when any word starts with "desmarc" or no word is in PALAVRAS_FEITO. The words left
    // outside PALAVRAS_IGNORADAS name the item.
    const std::string normal = normalizar(instrucao);
    const auto palavras = cortar_em(normal, ' ');
    if (std::any_of(palavras.begin(), palavras.end(), [](std::string_view p) { return p.starts_with("desmarc"); }))
        return std::nullopt;
    if (std::none_of(palavras.begin(), palavras.end(), [](std::string_view p) { return na_tabela(PALAVRAS_FEITO, p); }))
        return std::nullopt;
    std::vector<std::string> item;
    for (const auto palavra : palavras)
        if (!palavra.empty() && !na_tabela(PALAVRAS_IGNORADAS, palavra)) item.emplace_back(palavra);
    if (item.empty()) return std::nullopt;

    // Exactly one open line must match. Zero lines, or a second one, give none, so the edit falls
    // through to the other rules.
    const auto linhas = cortar_em(nota, '\n');
    std::optional<std::size_t> achada;
    for (std::size_t k = 0; k < linhas.size(); ++k) {
        if (!item_de_checklist(linhas[k], item)) continue;
        if (achada) return std::nullopt;
        achada = k;
    }
    if (!achada) return std::nullopt;

    std::string saida;
    saida.reserve(nota.size());
    for (std::size_t k = 0; k < linhas.size(); ++k) {
        if (k > 0) saida.push_back('\n');
        if (k != *achada) {
            saida.append(linhas[k]);
            continue;
        }
        std::string linha(linhas[k]);
        // find reaches the box of the prefix, since only white space comes before it. Every other
        // line is copied unchanged and rejoined with "\n".
        linha.replace(linha.find("[ ]"), 3, "[x]");
        saida.append(linha);
    }
    return saida;
}

// ---- word replacement -------------------------------------------------------------------

std::optional<Troca> ler_troca(std::string_view instrucao) {
    // Groups 1 and 2 are the two texts, each trimmed. Fewer than three groups means the
    // instruction did not match.
    const auto grupos = re_troca().buscar(instrucao, 0);
    if (!grupos || grupos->size() < 3) return std::nullopt;
    const auto pedaco = [&](std::size_t g) {
        const auto [a, b] = (*grupos)[g];
        return std::string(aparar_espacos(instrucao.substr(a, b - a)));
    };
    Troca troca{pedaco(1), pedaco(2)};
    // An empty search text, or identical texts, yields no replacement.
    if (troca.buscar.empty() || troca.buscar == troca.por) return std::nullopt;
    return troca;
}

std::optional<std::string> trocar_palavras(std::string_view nota, std::string_view instrucao) {
    const auto troca = ler_troca(instrucao);
    if (!troca) return std::nullopt;

    // \b is added only at an alphanumeric edge. For example, "C++" gives (?i)\bC\+\+, with no \b
    // after the final "+".
    std::string padrao = "(?i)";
    std::size_t i = 0;
    const bool comeca_alnum = alfanumerico(proximo(troca->buscar, i));
    std::size_t fim = troca->buscar.size();
    const bool termina_alnum = alfanumerico(anterior(troca->buscar, 0, fim));
    if (comeca_alnum) padrao += "\\b";
    escapar(troca->buscar, padrao);
    if (termina_alnum) padrao += "\\b";
    // Not counted: the pattern is a fixed text with at most two word boundaries.
    const Expressao busca(padrao, false);
    if (!busca.valida()) return std::nullopt;

    std::string saida;
    std::size_t posicao = 0;
    std::size_t copiado = 0;
    bool achou = false;
    // Takes the leftmost match from posicao each round. The <= bound lets one search run at the
    // end of the note.
    while (posicao <= nota.size()) {
        // The whole note is checked as UTF-8 by the first search; the later ones start at the
        // end of a match, on a character boundary.
        const auto grupos = busca.buscar(nota, posicao, achou ? PCRE2_NO_UTF_CHECK : 0u);
        if (!grupos) return std::nullopt;
        if (grupos->empty()) break;
        const auto [a, b] = grupos->front();
        achou = true;
        // Copies the unchanged text between the previous match and this one, then the replacement
        // in the match's case.
        saida.append(nota.substr(copiado, a - copiado));
        saida += forma_da_troca(nota.substr(a, b - a), *troca);
        copiado = b;
        if (b == a) {
            // An empty match cannot come from a non-empty literal; step on all the same.
            if (b >= nota.size()) break;
            std::size_t j = b;
            proximo(nota, j);
            saida.append(nota.substr(b, j - b));
            copiado = j;
            posicao = j;
        } else {
            posicao = b;
        }
    }
    // No match gives none, so the caller goes on to the model.
    if (!achou) return std::nullopt;
    // Appends what follows the last match.
    saida.append(nota.substr(std::min(copiado, nota.size())));
    return saida;
}

// ---- search and title -------------------------------------------------------------------

bool sem_palavras_vazias(std::string_view palavra) { return !na_tabela(PALAVRAS_VAZIAS_NOTAS, normalizar(palavra)); }

// Keeps the words that are not in the stop-word table, joined by single spaces. Returns none when
// every word was dropped, or when none was, since "  a b " trims to "a b" and equals saida.
std::optional<std::string> tirar_palavras_vazias(std::string_view busca) {
    std::string saida;
    for (const auto palavra : palavras_por_espacos(busca)) {
        if (!sem_palavras_vazias(palavra)) continue;
        if (!saida.empty()) saida.push_back(' ');
        saida.append(palavra);
    }
    if (saida.empty() || saida == aparar_espacos(busca)) return std::nullopt;
    return saida;
}

// Takes the first non-blank line with a trailing CR removed. "\n## - [ ] comprar pão" loses "##",
// the space and "- [ ]", then is trimmed and capitalized into "Comprar pão".
std::string derivar_titulo(std::string_view texto) {
    std::string_view linha;
    for (auto pedaco : cortar_em(texto, '\n')) {
        if (pedaco.ends_with('\r')) pedaco.remove_suffix(1);
        const auto aparada = aparar_espacos(pedaco);
        if (!aparada.empty()) {
            linha = aparada;
            break;
        }
    }
    while (linha.starts_with('#')) linha.remove_prefix(1);
    linha = aparar_inicio(linha);
    while (linha.starts_with("- [ ]")) linha.remove_prefix(5);
    while (linha.starts_with("- [x]")) linha.remove_prefix(5);
    // Strips any remaining bullet characters. Whatever is left after trimming is cut to
    // TAMANHO_TITULO_DERIVADO, and an empty result becomes "Nota".
    while (!linha.empty() && (linha.front() == '*' || linha.front() == '+' || linha.front() == '-'))
        linha.remove_prefix(1);
    linha = aparar_espacos(linha);
    std::string titulo = primeira_maiuscula(cortar(linha, TAMANHO_TITULO_DERIVADO));
    if (titulo.empty()) return "Nota";
    return titulo;
}

}  // namespace korvane
