// Text rules: normalizar, mesmo_nome, aparar_espacos, cortar, texto_de_fora, nome_de_fora,
// simplificar_endereco and tirar_verbos_de_busca, over one UTF-8 decoder that reads ill-formed
// input as the WHATWG decoder does. normalizar_url and host_de_url are in endereco.cpp.
#include "korvane/texto/texto.hpp"

#include <algorithm>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace korvane {

namespace {

constexpr char32_t SUBSTITUTO = 0xFFFD;

// Reads the character that starts at byte i (i < s.size()) and moves i past it. An ill-formed
// sequence gives U+FFFD and `valido` false; i then moves past its maximal subpart (at least one
// byte), as in the WHATWG Encoding Standard and ICU.
char32_t ler_utf8(std::string_view s, std::size_t& i, bool& valido) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto seguinte = [&](std::size_t k, unsigned char menor, unsigned char maior) {
        return k < s.size() && byte(k) >= menor && byte(k) <= maior;
    };
    const unsigned char b0 = byte(i);
    valido = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (seguinte(i + 1, 0x80, 0xBF)) {
            const char32_t c = (char32_t{b0} & 0x1F) << 6 | (char32_t{byte(i + 1)} & 0x3F);
            i += 2;
            return c;
        }
        ++i;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char menor = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char maior = b0 == 0xED ? 0x9F : 0xBF;
        if (!seguinte(i + 1, menor, maior)) {
            i += 1;
        } else if (!seguinte(i + 2, 0x80, 0xBF)) {
            i += 2;
        } else {
            const char32_t c = (char32_t{b0} & 0x0F) << 12 | (char32_t{byte(i + 1)} & 0x3F) << 6 |
                               (char32_t{byte(i + 2)} & 0x3F);
            i += 3;
            return c;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char menor = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char maior = b0 == 0xF4 ? 0x8F : 0xBF;
        if (!seguinte(i + 1, menor, maior)) {
            i += 1;
        } else if (!seguinte(i + 2, 0x80, 0xBF)) {
            i += 2;
        } else if (!seguinte(i + 3, 0x80, 0xBF)) {
            i += 3;
        } else {
            const char32_t c = (char32_t{b0} & 0x07) << 18 | (char32_t{byte(i + 1)} & 0x3F) << 12 |
                               (char32_t{byte(i + 2)} & 0x3F) << 6 | (char32_t{byte(i + 3)} & 0x3F);
            i += 4;
            return c;
        }
    } else {
        ++i;  // a trail byte or a byte that never occurs in UTF-8
    }
    valido = false;
    return SUBSTITUTO;
}

void anexar_utf8(std::string& saida, char32_t c) {
    if (c < 0x80) {
        saida.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        saida.push_back(static_cast<char>(0xC0 | (c >> 6)));
        saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        saida.push_back(static_cast<char>(0xE0 | (c >> 12)));
        saida.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        saida.push_back(static_cast<char>(0xF0 | (c >> 18)));
        saida.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        saida.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The text with each ill-formed subsequence replaced by U+FFFD (a copy when it is valid).
std::string utf8_valido(std::string_view texto) { return cortar(texto, texto.size()); }

// White_Space among the ASCII characters: U+0009 to U+000D and U+0020.
constexpr bool espaco_ascii(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

bool espaco(char32_t c) {
    return c < 0x80 ? espaco_ascii(static_cast<unsigned char>(c)) : u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool marca(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

constexpr char minuscula_ascii(char b) { return b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b; }

bool so_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

// Full Unicode lower-case mapping of a valid UTF-8 text, root locale (final sigma included).
// ASCII text is mapped without ICU. Should ICU fail (it cannot for valid input), the text is
// returned unmapped.
std::string minusculas(std::string_view texto) {
    if (so_ascii(texto)) {
        std::string saida(texto);
        for (char& b : saida) b = minuscula_ascii(b);
        return saida;
    }
    std::string saida;
    saida.reserve(texto.size() + texto.size() / 8);
    icu::StringByteSink<std::string> destino(&saida);
    // ICU takes 32-bit lengths: a text of more than 1 GiB is mapped in pieces cut at character
    // boundaries (only a final sigma exactly at such a cut could then come out differently).
    constexpr std::size_t BLOCO = std::size_t{1} << 30;
    for (std::size_t inicio = 0; inicio < texto.size();) {
        std::size_t fim = texto.size();
        if (fim - inicio > BLOCO) {
            fim = inicio + BLOCO;
            while (fim > inicio + 1 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) --fim;
        }
        UErrorCode erro = U_ZERO_ERROR;
        icu::CaseMap::utf8ToLower(
            "", 0, icu::StringPiece(texto.data() + inicio, static_cast<int32_t>(fim - inicio)), destino,
            nullptr, erro);
        if (U_FAILURE(erro)) return std::string(texto);
        inicio = fim;
    }
    return saida;
}

const icu::Normalizer2* nfd() {
    static const icu::Normalizer2* const instancia = [] {
        UErrorCode erro = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(erro);
        return U_SUCCESS(erro) ? n : nullptr;
    }();
    return instancia;
}

template <std::size_t N>
constexpr bool na_tabela(const std::array<std::string_view, N>& tabela, std::string_view palavra) {
    return std::find(tabela.begin(), tabela.end(), palavra) != tabela.end();
}

}  // namespace

// The four steps (decompose, drop marks, lower-case, fold blanks) are done in one pass over the UTF-8 text, then one lower-case pass
// over what is left when it is not pure ASCII:
// - NFD followed by dropping the marks equals decomposing each character on its own (full
//   canonical decomposition) and dropping the marks of the result: the canonical reordering of
//   NFD only moves characters of non-zero combining class, and every such character is a mark
//   (checked over all code points by the unit tests), so the order of what remains is the same.
// - White space can be collapsed before lower-casing: no lower-case mapping makes or removes
//   White_Space, and White_Space characters are neither cased nor case-ignorable, so a run of
//   them and the single blank that replaces it give the same final-sigma context.
// - ASCII letters are lower-cased on the way; ICU's case mapping (root locale, final sigma) runs
//   only when a non-ASCII character remains, e.g. not for "Ação rápida" -> "acao rapida".
std::string normalizar(std::string_view texto) {
    if (so_ascii(texto)) {
        // ASCII: no decomposition, no marks, simple case mapping, six white-space characters.
        std::string saida(texto.size(), '\0');
        char* const inicio = saida.data();
        char* fim = inicio;
        bool pendente = false;
        for (char b : texto) {
            if (espaco_ascii(static_cast<unsigned char>(b))) {
                pendente = true;
                continue;
            }
            if (pendente && fim != inicio) *fim++ = ' ';
            pendente = false;
            *fim++ = minuscula_ascii(b);
        }
        saida.resize(static_cast<std::size_t>(fim - inicio));
        return saida;
    }

    std::string saida;
    saida.reserve(texto.size());
    bool espaco_pendente = false;  // a run of white space was seen after the last word
    bool nao_ascii = false;
    const icu::Normalizer2* const normalizador = nfd();
    icu::UnicodeString decomposicao;

    const auto emitir = [&](char32_t c) {  // c: neither a mark nor white space
        if (espaco_pendente) {
            if (!saida.empty()) saida.push_back(' ');
            espaco_pendente = false;
        }
        if (c < 0x80) {
            saida.push_back(minuscula_ascii(static_cast<char>(c)));
        } else {
            nao_ascii = true;
            anexar_utf8(saida, c);
        }
    };

    std::size_t i = 0;
    while (i < texto.size()) {
        const auto b = static_cast<unsigned char>(texto[i]);
        if (b < 0x80) {
            ++i;
            if (espaco_ascii(b)) {
                espaco_pendente = true;
            } else if (!espaco_pendente) {
                saida.push_back(minuscula_ascii(static_cast<char>(b)));
            } else {
                emitir(b);
            }
            continue;
        }
        bool valido = true;
        const char32_t c = ler_utf8(texto, i, valido);
        if (espaco(c)) {
            espaco_pendente = true;
        } else if (marca(c)) {
            // dropped
        } else if (normalizador != nullptr &&
                   normalizador->getDecomposition(static_cast<UChar32>(c), decomposicao)) {
            const char16_t* unidades = decomposicao.getBuffer();
            const int32_t tamanho = decomposicao.length();
            for (int32_t k = 0; k < tamanho;) {
                UChar32 d = 0;
                U16_NEXT(unidades, k, tamanho, d);
                const auto parte = static_cast<char32_t>(d);
                if (espaco(parte)) {
                    espaco_pendente = true;
                } else if (!marca(parte)) {
                    emitir(parte);
                }
            }
        } else {
            emitir(c);
        }
    }
    if (!nao_ascii) return saida;
    return minusculas(saida);
}

bool mesmo_nome(std::string_view a, std::string_view b) { return normalizar(a) == normalizar(b); }

std::string cortar(std::string_view texto, std::size_t n) {
    std::size_t i = 0;
    std::size_t contados = 0;
    // Valid text: find where the n-th character ends and copy that prefix.
    while (contados < n && i < texto.size()) {
        if (static_cast<unsigned char>(texto[i]) < 0x80) {
            ++i;
        } else {
            const std::size_t inicio = i;
            bool valido = true;
            ler_utf8(texto, i, valido);
            if (!valido) {
                i = inicio;
                break;
            }
        }
        ++contados;
    }
    if (contados == n || i == texto.size()) return std::string(texto.substr(0, i));

    // An ill-formed subsequence at byte i: from here on, characters are copied one by one, each
    // ill-formed subsequence becoming U+FFFD.
    std::string saida(texto.substr(0, i));
    while (contados < n && i < texto.size()) {
        bool valido = true;
        anexar_utf8(saida, ler_utf8(texto, i, valido));
        ++contados;
    }
    return saida;
}

namespace {

// Tab and the line breaks: a blank in a text from outside.
bool quebra_de_fora(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The marks that change the direction of the text around them: embeddings, overrides,
// isolates, and the marks LRM, RLM and ALM.
bool controle_de_direcao(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// What a text from outside may not carry onto the screen: the other controls, the direction
// controls and the characters that draw nothing (zero-width space, word joiner, byte order
// mark). The zero-width joiner and non-joiner stay: letters and emoji are built with them.
bool escondido_de_fora(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || controle_de_direcao(c) || c == 0x200B || c == 0x2060 ||
           c == 0xFEFF;
}

}  // namespace

std::string texto_de_fora(std::string_view texto) {
    std::string saida;
    std::size_t i = 0;
    for (std::size_t contados = 0; contados < LIMITE_TEXTO_DE_FORA && i < texto.size(); ++contados) {
        bool valido = true;
        const char32_t c = ler_utf8(texto, i, valido);
        if (quebra_de_fora(c))
            saida.push_back(' ');
        else if (escondido_de_fora(c))
            anexar_utf8(saida, SUBSTITUTO);
        else
            anexar_utf8(saida, c);
    }
    if (i < texto.size()) saida += "…";
    return saida;
}

std::string nome_de_fora(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        bool valido = true;
        const char32_t c = ler_utf8(texto, i, valido);
        anexar_utf8(saida, controle_de_direcao(c) ? SUBSTITUTO : c);
    }
    return saida;
}

std::vector<std::string_view> cortar_em(std::string_view texto, char separador) {
    std::vector<std::string_view> partes;
    std::size_t inicio = 0;
    while (true) {
        const std::size_t fim = texto.find(separador, inicio);
        if (fim == std::string_view::npos) {
            partes.push_back(texto.substr(inicio));
            return partes;
        }
        partes.push_back(texto.substr(inicio, fim - inicio));
        inicio = fim + 1;
    }
}

std::string_view aparar_espacos(std::string_view texto) {
    std::size_t inicio = texto.size();
    std::size_t fim = 0;
    for (std::size_t i = 0; i < texto.size();) {
        const std::size_t antes = i;
        bool valido = true;
        const auto b = static_cast<unsigned char>(texto[i]);
        const char32_t c = b < 0x80 ? (++i, char32_t{b}) : ler_utf8(texto, i, valido);
        if (!espaco(c)) {
            if (inicio == texto.size()) inicio = antes;
            fim = i;
        }
    }
    if (inicio >= fim) return {};
    return texto.substr(inicio, fim - inicio);
}

std::string simplificar_endereco(std::string_view texto) {
    // 1. Trim White_Space from both ends.
    const std::string_view aparado = aparar_espacos(texto);
    if (aparado.empty()) return {};

    // 2. Full lower-case mapping (invalid sequences first become U+FFFD).
    std::string saida = minusculas(utf8_valido(aparado));

    // 3. At most one of the two prefixes.
    if (saida.starts_with("https://")) {
        saida.erase(0, 8);
    } else if (saida.starts_with("http://")) {
        saida.erase(0, 7);
    }

    // 4. Every trailing "/".
    const std::size_t ultimo = saida.find_last_not_of('/');
    saida.resize(ultimo == std::string::npos ? 0 : ultimo + 1);
    return saida;
}

void tirar_verbos_de_busca(std::vector<std::string_view>& palavras) {
    std::erase_if(palavras, [](std::string_view palavra) {
        return na_tabela(VERBOS_DE_BUSCA, palavra) || na_tabela(PALAVRAS_DE_LIGACAO, palavra);
    });
}

}  // namespace korvane
