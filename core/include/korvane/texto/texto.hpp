// Text rules that core shares: normalisation, name equality, trimming and cutting by
// characters, the host of a link, the simplified form of an address, and the assistant's two
// word tables.
//
// Every function here is pure and thread-safe, and none of them fails or throws.
// Texts are UTF-8, and a character is a Unicode scalar value.
//
// Invalid UTF-8 (for example a text that came from outside): every function reads its text the
// way the UTF-8 decoder of the WHATWG Encoding Standard does (the same as ICU). Each maximal
// ill-formed subsequence ("maximal subpart", Unicode chapter 3.9) is one character U+FFFD. So
// every text result is valid UTF-8. A valid text gives exactly the bytes the rules above describe.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The text in normalised form: NFD (canonical only), every mark (Mn, Mc, Me) dropped, full
// lower-case mapping (final sigma included), runs of White_Space made into one U+0020 blank,
// none at either end. Idempotent. ASCII input takes a fast path with the same result.
std::string normalizar(std::string_view texto);

// True when normalizar(a) and normalizar(b) are equal byte for byte.
bool mesmo_nome(std::string_view a, std::string_view b);

// The text without the White_Space characters at both of its ends; nothing else changes. An
// ill-formed sequence counts as a character that is not white space.
std::string_view aparar_espacos(std::string_view texto);

// Words from outside (the service's own message) as an error text shows them: tab and the line
// breaks (U+000A to U+000D, U+0085, U+2028, U+2029) become a blank; U+FFFD replaces the other
// control characters (U+0000 to U+001F, U+007F to U+009F), the direction controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the invisible U+200B, U+2060 and
// U+FEFF; the text is cut after LIMITE_TEXTO_DE_FORA characters with "…" added when there was
// more. Reads no further than that into `texto`.
inline constexpr std::size_t LIMITE_TEXTO_DE_FORA = 300;
std::string texto_de_fora(std::string_view texto);

// A name, title, address or excerpt from outside as a sentence quotes it: U+FFFD replaces each
// direction control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), so that it
// cannot turn the sentence's own words around it; every other character stays as it is, and
// nothing is cut. Only the sentence changes: the data keeps the text as it came.
std::string nome_de_fora(std::string_view texto);

// The pieces of a text cut at every occurrence of `separador`, empty pieces kept: a text with k
// separators gives k + 1 pieces (an empty text gives one empty piece). The pieces view `texto`.
std::vector<std::string_view> cortar_em(std::string_view texto, char separador);

// The first n characters of the text (the whole text when it has n or fewer; empty when n is
// 0). It never splits a character and never trims. A valid text gives a byte prefix of itself;
// in an invalid one each ill-formed subsequence counts as one character and comes out as U+FFFD.
std::string cortar(std::string_view texto, std::size_t n);

// The host of a link, used to tell whether two links point to the same site: "https://" is put
// in front unless the text contains "://"; the result is parsed by the WHATWG URL rules (host
// parser with UTS #46 for domains, IPv4 and IPv6 addresses, opaque hosts of other schemes);
// the host is lower-cased and one leading "www." is removed. None when parsing fails or when
// the URL has no host; an empty host (file:///x, foo://) also gives none.
// Example: "https://www.Example.com/a?b=1" -> "example.com".
std::optional<std::string> normalizar_url(std::string_view link);

// The host of an absolute URL as the WHATWG URL parser reads it (no clean-up of the input is
// done here); none when the authority does not parse or the URL has no host.
std::optional<std::string> host_de_url(std::string_view url);

// The form used to look a link up inside a sentence: White_Space trimmed from both ends, full
// lower-case mapping, one leading "https://" or else "http://" removed, every trailing "/"
// removed.
std::string simplificar_endereco(std::string_view texto);

// Words that mark a request as a search (normalised form; compared byte for byte).
inline constexpr auto VERBOS_DE_BUSCA = std::to_array<std::string_view>({
    "acha", "ache", "cade", "onde", "find", "achar", "busca", "where", "buscar", "busque",
    "search", "aquele", "aquela", "procura", "procure", "procurar", "encontra", "encontre",
    "encontrar",
});
static_assert(VERBOS_DE_BUSCA.size() == 19);

// Words that carry no search meaning (normalised form; compared byte for byte).
inline constexpr auto PALAVRAS_DE_LIGACAO = std::to_array<std::string_view>({
    "o", "a", "os", "as", "um", "uma", "de", "da", "do", "das", "dos", "meu", "minha", "meus",
    "minhas", "pra", "para", "pro", "em", "no", "na", "nos", "nas", "esse", "essa", "isso",
    "site", "link", "pasta", "aqui", "ai", "me", "eu", "the", "to", "in", "of",
});
static_assert(PALAVRAS_DE_LIGACAO.size() == 37);

// Keeps, in their order, the words that are in neither VERBOS_DE_BUSCA nor PALAVRAS_DE_LIGACAO
// (exact, byte-for-byte comparison); drops the others. The words are expected to be pieces of a
// normalizar result cut at each blank.
void tirar_verbos_de_busca(std::vector<std::string_view>& palavras);

}  // namespace korvane
