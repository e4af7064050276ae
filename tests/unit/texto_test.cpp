// Text normalisation, name equality, trimming, cutting, link hosts, simplified addresses and
// the word tables.
#include "korvane/texto/texto.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

using namespace std::string_view_literals;

namespace korvane {
namespace {

// The bytes of a text, printable ASCII as itself and everything else as \xNN.
std::string visivel(std::string_view s) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string saida = "\"";
    for (char b : s) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x20 && u < 0x7F && b != '\\') {
            saida.push_back(b);
        } else {
            saida += "\\x";
            saida.push_back(HEX[u >> 4]);
            saida.push_back(HEX[u & 0xF]);
        }
    }
    return saida + "\"";
}

std::string utf8(char32_t c) {
    std::string s;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(s);
    return s;
}

bool utf8_valido(std::string_view s) {
    UErrorCode erro = U_ZERO_ERROR;
    int32_t tamanho = 0;
    std::vector<char16_t> destino(s.size() + 1);
    u_strFromUTF8(destino.data(), static_cast<int32_t>(destino.size()), &tamanho, s.data(),
                  static_cast<int32_t>(s.size()), &erro);
    return U_SUCCESS(erro);
}

// The four normalisation steps done literally, each on the whole text, with ICU's UTF-16 API:
// the yardstick for the one-pass implementation.
std::string normalizar_referencia(std::string_view texto) {
    UErrorCode erro = U_ZERO_ERROR;
    const icu::UnicodeString entrada =
        icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    const icu::UnicodeString nfd = icu::Normalizer2::getNFDInstance(erro)->normalize(entrada, erro);
    EXPECT_TRUE(U_SUCCESS(erro));
    icu::UnicodeString sem_marcas;
    for (int32_t i = 0; i < nfd.length();) {
        const UChar32 c = nfd.char32At(i);
        i += U16_LENGTH(c);
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0) sem_marcas.append(c);
    }
    sem_marcas.toLower(icu::Locale::getRoot());
    std::string saida;
    icu::UnicodeString palavra;
    const auto fechar = [&] {
        if (palavra.isEmpty()) return;
        if (!saida.empty()) saida.push_back(' ');
        palavra.toUTF8String(saida);
        palavra.remove();
    };
    for (int32_t i = 0; i < sem_marcas.length();) {
        const UChar32 c = sem_marcas.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            fechar();
        } else {
            palavra.append(c);
        }
    }
    fechar();
    return saida;
}

struct Caso {
    std::string_view entrada;
    std::string_view esperado;
};

// ---- normalizar -----------------------------------------------------------------------------

TEST(TextoNormalizar, Tabela) {
    const std::vector<Caso> casos = {
        // Examples of the rules.
        {"  Ação\tRÁPIDA \n", "acao rapida"},
        {"", ""},
        {"   ", ""},
        {"ΟΔΟΣ", "οδος"},
        {"Straße", "straße"},
        {"ﬁm", "ﬁm"},
        {"lista!", "lista!"},
        {"Músicas", "musicas"},
        {" musicas ", "musicas"},
        // ASCII.
        {"Hello World", "hello world"},
        {"a\x0B\x0C\r\n b", "a b"},
        {"a\x1C\x1D\x1E\x1F" "b", "a\x1C\x1D\x1E\x1F" "b"},  // not White_Space
        {"ABC-xyz_09 !?", "abc-xyz_09 !?"},
        {"\x7F", "\x7F"},
        // Accents and marks.
        {"ÇÃO É Ü Ñ", "cao e u n"},
        {"ação", "acao"},
        {"e\xCC\x81", "e"},                   // e + combining acute
        {" \xCC\x81 a", "a"},                 // a lone mark between blanks: the blanks merge
        {"a\xCC\x81\xCC\xA7" "b", "ab"},     // two marks
        {"\xE0\xA4\x95\xE0\xA4\xBF", "\xE0\xA4\x95"},  // Devanagari KA + vowel sign I (Mc)
        {"ÅNGSTRÖM \xE2\x84\xAB", "angstrom a"},      // U+212B ANGSTROM SIGN decomposes to A + ring
        {"\xE2\x84\xA6", "ω"},                         // U+2126 OHM SIGN -> Ω -> ω
        {"İstanbul", "istanbul"},                      // İ = I + dot above
        {"Ǆ", "ǆ"},                                    // compatibility decomposition only
        {"ＡＢＣ", "ａｂｃ"},                           // full-width letters stay full-width
        {"\xE2\x91\xA0", "\xE2\x91\xA0"},              // ① (compatibility only) stays
        {"한국", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xAE\xE1\x86\xA8"},
        // Final sigma.
        {"ΣΑΣ ΟΔΟΣ.", "σας οδος."},
        {"Σ", "σ"},
        {"ΑΣ\xCC\x81", "ας"},  // the mark goes before lower-casing
        {"ΑΣΑ", "ασα"},
        // White space of every kind.
        {"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA8" "d\xC2\x85" "e\xE1\x9A\x80" "f", "a b c d e f"},
        {"\xE2\x80\x83" "a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},  // U+2003 is, U+200B is not
        {"\xE2\x80\x81x", "x"},  // U+2001 EM QUAD decomposes to U+2003, still white space
        // Invalid UTF-8: each maximal ill-formed subsequence is one U+FFFD.
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "a"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: three subparts
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a\0b"sv, "a\0b"sv},
    };
    for (const auto& caso : casos) {
        const std::string obtido = normalizar(caso.entrada);
        EXPECT_EQ(obtido, caso.esperado) << "entrada " << visivel(caso.entrada) << " obtido " << visivel(obtido);
        EXPECT_EQ(normalizar(obtido), obtido) << "não idempotente para " << visivel(caso.entrada);
        EXPECT_EQ(obtido, normalizar_referencia(caso.entrada)) << "entrada " << visivel(caso.entrada);
    }
}

TEST(TextoNormalizar, FinalSigma) {
    const std::string resultado = normalizar("ΟΔΟΣ");
    EXPECT_TRUE(resultado.ends_with("ς"));
}

// Every ASCII text: the fast path gives what the literal four steps give.
TEST(TextoNormalizar, AsciiIgualAoCaminhoGeral) {
    std::mt19937 gerador(4101);
    std::uniform_int_distribution<int> byte(0, 0x7F);
    std::uniform_int_distribution<int> tamanho(0, 24);
    for (int k = 0; k < 20000; ++k) {
        std::string texto(static_cast<std::size_t>(tamanho(gerador)), ' ');
        for (char& b : texto) b = static_cast<char>(byte(gerador));
        ASSERT_EQ(normalizar(texto), normalizar_referencia(texto)) << visivel(texto);
    }
}

// Random mixes of troublesome characters and bytes against the literal four steps.
TEST(TextoNormalizar, MisturasAleatorias) {
    const std::vector<std::string> pecas = {
        "A", "a", "Z", " ", "\t", "\n", "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85", "Σ", "σ", "Ο", "'",
        "\xCC\x81", "\xCC\xA7", "\xCD\x85", "\xE2\x80\x8D", "\xC2\xAD", "É", "ç", "Ã", "İ", "ß", "ẞ",
        "ﬁ", "Ａ", "한", "\xE1\x84\x80", "\xE2\x84\xAB", "\xE2\x84\xA6", "Ǆ", "ǅ", "\xF0\x9F\x98\x80",
        "\xF0\x90\x90\x80", "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\x80", ".", "ΐ", "ᾈ", "Ω",
        "\xE0\xA4\xBF", "\xD7\x90", "\xE2\x80\x81"};
    std::mt19937 gerador(101);
    std::uniform_int_distribution<std::size_t> escolha(0, pecas.size() - 1);
    std::uniform_int_distribution<int> tamanho(0, 10);
    for (int k = 0; k < 30000; ++k) {
        std::string texto;
        for (int n = tamanho(gerador); n > 0; --n) texto += pecas[escolha(gerador)];
        const std::string obtido = normalizar(texto);
        ASSERT_EQ(obtido, normalizar_referencia(texto)) << visivel(texto);
        ASSERT_EQ(normalizar(obtido), obtido) << visivel(texto);
        ASSERT_TRUE(utf8_valido(obtido)) << visivel(texto);
        ASSERT_FALSE(obtido.starts_with(' ') || obtido.ends_with(' ') || obtido.find("  ") != std::string::npos);
    }
}

// ---- the Unicode facts the one-pass normalizar relies on -----------------------------------

std::vector<char32_t> todos_os_caracteres() {
    std::vector<char32_t> todos;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) todos.push_back(c);
    }
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build is about ten times slower: every fifth character is enough there.
    std::vector<char32_t> amostra;
    for (std::size_t k = 0; k < todos.size(); k += 5) amostra.push_back(todos[k]);
    return amostra;
#else
    return todos;
#endif
}

TEST(TextoUnicode, ClasseCombinatoriaNaoNulaSoEmMarcas) {
    UErrorCode erro = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(erro);
    ASSERT_TRUE(U_SUCCESS(erro));
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto cp = static_cast<UChar32>(c);
        if (nfd->getCombiningClass(cp) != 0) {
            ASSERT_NE(U_GET_GC_MASK(cp) & U_GC_M_MASK, 0U) << std::hex << "U+" << static_cast<std::uint32_t>(c);
        }
    }
}

TEST(TextoUnicode, CadaCaractereComoNaReferencia) {
    for (char32_t c : todos_os_caracteres()) {
        const std::string s = utf8(c);
        const std::string obtido = normalizar(s);
        ASSERT_EQ(obtido, normalizar_referencia(s)) << std::hex << "U+" << static_cast<std::uint32_t>(c);
        ASSERT_EQ(normalizar(obtido), obtido) << std::hex << "não idempotente em U+" << static_cast<std::uint32_t>(c);
    }
}

// Each character inside a final-sigma context and between words.
TEST(TextoUnicode, CadaCaractereEmContexto) {
    for (char32_t c : todos_os_caracteres()) {
        const std::string s = "ΑΣ" + utf8(c) + "Σ" + utf8(c) + "b";
        const std::string obtido = normalizar(s);
        ASSERT_EQ(obtido, normalizar_referencia(s)) << std::hex << "U+" << static_cast<std::uint32_t>(c);
        ASSERT_EQ(normalizar(obtido), obtido) << std::hex << "não idempotente em U+" << static_cast<std::uint32_t>(c);
    }
}

// ---- mesmo_nome -----------------------------------------------------------------------------

TEST(TextoMesmoNome, Tabela) {
    struct Par {
        std::string_view a;
        std::string_view b;
        bool igual;
    };
    const std::vector<Par> casos = {
        {"Músicas", " musicas ", true},
        {"Musica", "Músicas", false},
        {"Músicas", "MÚSICAS", true},
        {"Ação", "ACAO", true},
        {"a  b", "a b", true},
        {"a\tb", "A\xC2\xA0" "B", true},
        {"ab", "a b", false},
        {"", "   ", true},
        {"", "a", false},
        {"Straße", "strasse", false},
        {"ΟΔΟΣ", "οδος", true},
        {"ΟΔΟΣ", "οδοσ", false},
        {"ﬁm", "fim", false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(mesmo_nome(caso.a, caso.b), caso.igual) << visivel(caso.a) << " x " << visivel(caso.b);
        EXPECT_EQ(mesmo_nome(caso.b, caso.a), caso.igual) << visivel(caso.b) << " x " << visivel(caso.a);
    }
}

// ---- cortar ---------------------------------------------------------------------------------

TEST(TextoCortar, Tabela) {
    struct CasoCorte {
        std::string_view entrada;
        std::size_t n;
        std::string_view esperado;
    };
    const std::vector<CasoCorte> casos = {
        {"ação", 2, "aç"},
        {"abc", 0, ""},
        {"abc", 10, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"", 5, ""},
        {"", 0, ""},
        {"  a  ", 2, "  "},                           // never trims
        {"😀😀", 1, "😀"},                             // four-byte characters
        {"e\xCC\x81" "x", 1, "e"},                    // a character is a scalar value
        {"e\xCC\x81" "x", 2, "e\xCC\x81"},
        {"ação", SIZE_MAX, "ação"},
        // Invalid UTF-8: each maximal ill-formed subsequence is one character, U+FFFD.
        {"a\xFF" "bc", 2, "a\xEF\xBF\xBD"},
        {"a\xFF" "bc", 3, "a\xEF\xBF\xBD" "b"},
        {"a\xFF" "bc", 1, "a"},
        {"\xE2\x82", 5, "\xEF\xBF\xBD"},
        {"\xE2\x82" "x", 1, "\xEF\xBF\xBD"},
        {"\xED\xA0\x80" "x", 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80\xF0\x9F", 2, "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"ab\xC3", 2, "ab"},  // the bad end is never reached
        {"a\0b"sv, 2, "a\0"sv},
    };
    for (const auto& caso : casos) {
        const std::string obtido = cortar(caso.entrada, caso.n);
        EXPECT_EQ(obtido, caso.esperado) << visivel(caso.entrada) << " a " << caso.n << " deu " << visivel(obtido);
    }
    EXPECT_EQ(cortar("ação", 2).size(), 3U);
}

TEST(TextoAparar, Tabela) {
    // White_Space, and only it, goes from both ends; what lies between stays as it is.
    struct CasoAparar {
        std::string_view entrada;
        std::string_view esperado;
    };
    const std::vector<CasoAparar> casos = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a  b  ", "a  b"},
        {"\xC2\x85\xC2\xA0" "a" "\xE1\x9A\x80", "a"},             // U+0085, U+00A0, U+1680
        {"\xE2\x80\x80" "a" "\xE2\x80\x8A\xE2\x80\xA8", "a"},     // U+2000, U+200A, U+2028
        {"\xE2\x80\xA9\xE2\x80\xAF" "a" "\xE2\x81\x9F\xE3\x80\x80", "a"},  // U+2029, U+202F, U+205F, U+3000
        // Not White_Space: information separators, zero-width space, byte order mark.
        {"\x1F" "a" "\x1C", "\x1F" "a" "\x1C"},
        {"\xE2\x80\x8B" "a" "\xEF\xBB\xBF", "\xE2\x80\x8B" "a" "\xEF\xBB\xBF"},
        // An ill-formed sequence is a character that is not white space.
        {" \xFF a \xC3 ", "\xFF a \xC3"},
        {" \xE2\x80 ", "\xE2\x80"},
        {"\xE2\x80\x80\x80", "\x80"},  // U+2000, then a stray continuation byte
        {"\x80\xE2\x80\x80", "\x80"},
    };
    for (const auto& caso : casos) {
        const std::string_view obtido = aparar_espacos(caso.entrada);
        EXPECT_EQ(obtido, caso.esperado) << visivel(caso.entrada) << " deu " << visivel(obtido);
    }
}

TEST(TextoDeFora, Tabela) {
    // What the service wrote, as an error shows it: white-space controls and line separators
    // become a blank; other controls, direction marks and invisible characters become U+FFFD, so
    // nothing can hide or reverse the text around them; joiners, which shape letters and emoji,
    // stay; an ill-formed sequence is U+FFFD; at most 300 characters, then "…".
    // A name as a sentence quotes it (nome_de_fora): the same U+FFFD for the direction marks
    // alone; every other character, line breaks and invisible ones included, stays, uncut.
    struct CasoDeFora {
        std::string nome;
        std::string entrada;
        std::string esperado;
        std::string citado;
    };
    const std::string fffd = "\uFFFD";
    const std::vector<CasoDeFora> casos = {
        {"texto comum", "Pasta não encontrada.", "Pasta não encontrada.", "Pasta não encontrada."},
        {"brancos de controle", "a\tb\nc\vd\fe\rf\u0085g", "a b c d e f g", "a\tb\nc\vd\fe\rf\u0085g"},
        {"separadores de linha e parágrafo", "a\u2028b\u2029c", "a b c", "a\u2028b\u2029c"},
        {"outros controles", std::string("a\0b\x1B[31m\x7F", 9) + "\u0080\u009F",
         "a" + fffd + "b" + fffd + "[31m" + fffd + fffd + fffd, std::string("a\0b\x1B[31m\x7F", 9) + "\u0080\u009F"},
        {"direção embutida e sobreposta", "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee",
         fffd + "a" + fffd + "b" + fffd + "c" + fffd + "d" + fffd + "e",
         fffd + "a" + fffd + "b" + fffd + "c" + fffd + "d" + fffd + "e"},
        {"direção isolada", "\u2066a\u2067b\u2068c\u2069", fffd + "a" + fffd + "b" + fffd + "c" + fffd,
         fffd + "a" + fffd + "b" + fffd + "c" + fffd},
        {"marcas de direção", "a\u200Eb\u200Fc\u061Cd", "a" + fffd + "b" + fffd + "c" + fffd + "d",
         "a" + fffd + "b" + fffd + "c" + fffd + "d"},
        {"invisíveis", "a\u200Bb\u2060c\uFEFFd", "a" + fffd + "b" + fffd + "c" + fffd + "d", "a\u200Bb\u2060c\uFEFFd"},
        {"nome invertido na tela", "arquivo \u202Egnp.exe", "arquivo " + fffd + "gnp.exe",
         "arquivo " + fffd + "gnp.exe"},
        {"juntores ficam", "\U0001F469\u200D\U0001F4BB \u0915\u094D\u200C\u0937",
         "\U0001F469\u200D\U0001F4BB \u0915\u094D\u200C\u0937", "\U0001F469\u200D\U0001F4BB \u0915\u094D\u200C\u0937"},
        {"vizinhos que ficam", "\u061B\u200A\u2010\u202F\u205F\uFFFD", "\u061B\u200A\u2010\u202F\u205F\uFFFD",
         "\u061B\u200A\u2010\u202F\u205F\uFFFD"},
        {"sequência malformada", "a\xFF" "b\xE2\x80", "a" + fffd + "b" + fffd, "a" + fffd + "b" + fffd},
        {"300 caracteres inteiros", std::string(299, 'x') + "\u202E", std::string(299, 'x') + fffd,
         std::string(299, 'x') + fffd},
        {"301 caracteres", std::string(300, 'x') + "\u202E", std::string(300, 'x') + "…",
         std::string(300, 'x') + fffd},
    };
    for (const auto& caso : casos) {
        const std::string obtido = texto_de_fora(caso.entrada);
        EXPECT_EQ(obtido, caso.esperado) << caso.nome << ": deu " << visivel(obtido);
        const std::string citado = nome_de_fora(caso.entrada);
        EXPECT_EQ(citado, caso.citado) << caso.nome << ": citado deu " << visivel(citado);
    }
}

TEST(TextoCortarEm, Tabela) {
    // Every separator cuts, so empty pieces stay where two meet or at either end; a carriage
    // return is an ordinary byte.
    struct CasoCortarEm {
        std::string_view entrada;
        std::vector<std::string_view> esperado;
    };
    const std::vector<CasoCortarEm> casos = {
        {"", {""}},
        {"a", {"a"}},
        {"a\n", {"a", ""}},
        {"\n\n", {"", "", ""}},
        {"a\r\nb", {"a\r", "b"}},
        {"\nab\n\ncd", {"", "ab", "", "cd"}},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(cortar_em(caso.entrada, '\n'), caso.esperado) << visivel(caso.entrada);
    }
}

TEST(TextoCortar, PropriedadesEmTextosAleatorios) {
    const std::vector<std::string> pecas = {"a", " ", "ç", "€", "😀", "\xCC\x81", "\xFF", "\xC3", "\xE2\x82", "\x80"};
    std::mt19937 gerador(200);
    std::uniform_int_distribution<std::size_t> escolha(0, pecas.size() - 1);
    std::uniform_int_distribution<int> tamanho(0, 12);
    std::uniform_int_distribution<std::size_t> limite(0, 14);
    for (int k = 0; k < 20000; ++k) {
        std::string texto;
        for (int n = tamanho(gerador); n > 0; --n) texto += pecas[escolha(gerador)];
        const std::size_t n = limite(gerador);
        const std::string obtido = cortar(texto, n);
        ASSERT_TRUE(utf8_valido(obtido)) << visivel(texto);
        const icu::UnicodeString lido =
            icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
        const auto caracteres = static_cast<std::size_t>(lido.countChar32());
        const icu::UnicodeString cortado =
            icu::UnicodeString::fromUTF8(icu::StringPiece(obtido.data(), static_cast<int32_t>(obtido.size())));
        ASSERT_EQ(static_cast<std::size_t>(cortado.countChar32()), std::min(n, caracteres)) << visivel(texto);
        ASSERT_TRUE(lido.startsWith(cortado)) << visivel(texto);
        if (utf8_valido(texto)) {
            ASSERT_TRUE(texto.starts_with(obtido)) << visivel(texto);
        }
        ASSERT_EQ(cortar(obtido, n), obtido);
    }
}

// ---- normalizar_url -------------------------------------------------------------------------

struct CasoUrl {
    std::string_view entrada;
    std::optional<std::string_view> esperado;
};

void conferir(const std::vector<CasoUrl>& casos) {
    for (const auto& caso : casos) {
        const auto obtido = normalizar_url(caso.entrada);
        if (caso.esperado) {
            EXPECT_TRUE(obtido.has_value()) << visivel(caso.entrada) << " deu nenhum";
            if (obtido) {
                EXPECT_EQ(*obtido, *caso.esperado) << visivel(caso.entrada) << " deu " << visivel(*obtido);
            }
        } else {
            EXPECT_FALSE(obtido.has_value()) << visivel(caso.entrada) << " deu " << visivel(obtido.value_or(""));
        }
    }
}

constexpr std::nullopt_t NENHUM = std::nullopt;

TEST(TextoNormalizarUrl, ExemplosDaParte) {
    conferir({
        {"www.Example.com/path", "example.com"},
        {"https://WWW.example.com", "example.com"},
        {"https://www2.example.com", "www2.example.com"},
        {"example", "example"},
        {"não é link", NENHUM},
        {"ftp://www.example.org/a", "example.org"},
        {"https://www.example.com/a?b=1", "example.com"},
        {"example.com:8080", "example.com"},
        {"https://www.Example.com/", "example.com"},
        {"www.", ""},
        {"https://www.", ""},
    });
}

TEST(TextoNormalizarUrl, EsquemaEPrefixo) {
    conferir({
        {"HTTP://WWW.EXAMPLE.COM", "example.com"},
        {"http://www.www.example.com", "www.example.com"},  // "www." is removed once
        {"http://www", "www"},
        {"https://wwwexample.com", "wwwexample.com"},
        {"wss://chat.example.com/sala", "chat.example.com"},
        {"ws://Example.com", "example.com"},
        {"localhost:3000/x", "localhost"},
        {"https://", NENHUM},                 // empty host of a special scheme
        {"https:///example.com/", "example.com"},  // special schemes skip any slashes
        {"https://\\\\example.com\\a", "example.com"},
        {"https:\\\\example.com", "https"},  // no "://": https://https:\\... has the host "https"
        {"http://example.com\\path", "example.com"},
        {"http://example.com#frag", "example.com"},
        {"http://example.com?q", "example.com"},
        {"://example.com", NENHUM},           // no scheme
        {"1http://example.com", NENHUM},      // a scheme starts with a letter
        {"exa mple.com/http://x", NENHUM},    // contains "://", so it is parsed as is: no scheme
        {"example.com/?u=https://x", NENHUM},  // the same: "example.com/" is no scheme
        {"mailto:pessoa@example.com", "example.com"},  // completed to https://mailto:pessoa@...
    });
}

TEST(TextoNormalizarUrl, EsquemasNaoEspeciais) {
    conferir({
        {"foo://Example.COM/x", "example.com"},  // opaque host: lower-cased by step 4 only
        {"foo://x", "x"},
        {"foo://user:senha@host:99/", "host"},
        {"foo://a b", NENHUM},
        {"foo://a<b", NENHUM},
        {"foo://a\\b", NENHUM},               // "\" ends nothing here and is forbidden
        {"foo://a%b", "a%b"},                 // "%" is allowed in an opaque host
        {"foo://b\xC3\xBC" "cher", "b%c3%bccher"},
        {"foo://a\x01" "b", "a%01b"},
        {"foo://", NENHUM},                   // empty host
        {"foo:/x", "foo"},                    // no "://": completed to https://foo:/x, empty port
        {"foo:bar://x", NENHUM},              // an opaque path: no host
        {"foo:///x", NENHUM},                 // empty host
        {"foo://[::1]/", "[::1]"},
        {"foo://[x]/", NENHUM},
    });
}

TEST(TextoNormalizarUrl, Arquivos) {
    conferir({
        {"file:///etc/passwd", NENHUM},   // the empty host
        {"file://localhost/etc", NENHUM}, // localhost becomes the empty host
        {"file://Servidor/pasta", "servidor"},
        {"file://C:/Windows", NENHUM},    // a drive letter starts the path
        {"file://www.example.com/", "example.com"},
        {"file://user@host/", NENHUM},    // no user information in file URLs
        {"file://host:80/", NENHUM},      // nor a port
        {"file:x", NENHUM},
    });
}

TEST(TextoNormalizarUrl, UsuarioEPorta) {
    conferir({
        {"https://user:senha@www.example.com/", "example.com"},
        {"https://user@example.com", "example.com"},
        {"https://a@b@example.com", "example.com"},       // the last "@" counts
        {"https://user:p@ss@example.com:443/", "example.com"},
        {"https://user@", NENHUM},                          // credentials without a host
        {"https://user@/x", NENHUM},
        {"https://@example.com", "example.com"},
        {"https://example.com:", "example.com"},            // an empty port is allowed
        {"https://example.com:0", "example.com"},
        {"https://example.com:65535", "example.com"},
        {"https://example.com:00000000000080", "example.com"},
        {"https://example.com:65536", NENHUM},
        {"https://example.com:99999999999999999999", NENHUM},
        {"https://example.com:8o", NENHUM},
        {"https://example.com:-1", NENHUM},
        {"https://example.com:8080:90", NENHUM},
        {"https://:80/", NENHUM},
        {"example.com:abc", NENHUM},
        {"example.com:80 /x", NENHUM},
    });
}

TEST(TextoNormalizarUrl, Idna) {
    conferir({
        {"https://Bücher.example", "xn--bcher-kva.example"},
        {"https://www.Bücher.example/x", "xn--bcher-kva.example"},
        {"https://B%C3%BCcher.example", "xn--bcher-kva.example"},  // percent-decoded first
        {"https://xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"https://XN--BCHER-KVA.example", "xn--bcher-kva.example"},
        {"http://faß.de", "xn--fa-hia.de"},                     // non-transitional
        {"http://ação.com.br", "xn--ao-siap.com.br"},
        {"http://例え.テスト", "xn--r8jz45g.xn--zckzah"},
        {"http://ＥＸＡＭＰＬＥ．ｃｏｍ", "example.com"},         // full-width letters and dot mapped
        {"http://exa%41mple.com", "exaample.com"},
        {"http://ex_ample.com", "ex_ample.com"},                // beStrict false: no STD3 rules
        {"http://-x-.com", "-x-.com"},                          // CheckHyphens false
        {"http://-bücher.example", "xn---bcher-4ya.example"},
        {"http://ab--ü.com", "xn--ab---3ra.com"},
        {"http://Ⅻ.com", "xii.com"},                           // UTS #46 mapping
        {"http://a%2eb", "a.b"},
        {"http://%30%78%37%66.1", "127.0.0.1"},                 // decoded, then an IPv4 address
        {"http://xn--bcher-kva--.com", NENHUM},                 // punycode that decodes to ASCII
        {"http://ab--cd.com", "ab--cd.com"},
        {"http://example.com.", "example.com."},
        {"http://a..b", "a..b"},                                // empty labels allowed
        {"http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com"},  // no length check
        {"http://\xC2\xAD", NENHUM},                           // maps to nothing: empty result
        {"http://xn--/", NENHUM},
        {"http://xn--a.com", NENHUM},                           // invalid punycode
        {"http://a\xE2\x80\x8D" "b.com", NENHUM},               // ZWJ outside its context (ContextJ)
        {"http://\xD7\x90" "a.com", NENHUM},                    // Hebrew then Latin in a label (Bidi)
        {"http://\xD7\x90\xD7\x91.com", "xn--4dbc.com"},
        {"http://\xCC\x81" "a.com", NENHUM},                    // a label starts with a mark
        {"http://b\xFF" "cher.example", NENHUM},                // invalid UTF-8 becomes U+FFFD
        {"http://%FF.com", NENHUM},
        {"http://\xEF\xBF\xBD.com", NENHUM},
        {"http://%25.com", NENHUM},                             // "%" is a forbidden domain code point
        {"http://a%zz.com", NENHUM},
        {"http://a%2Fb.com", NENHUM},
        {"http://a%20b.com", NENHUM},
    });
}

TEST(TextoNormalizarUrl, Ipv4) {
    conferir({
        {"http://0x7f.1", "127.0.0.1"},
        {"http://127.0.0.1:8080/", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"http://1.2.3", "1.2.0.3"},
        {"http://1.2", "1.0.0.2"},
        {"http://4294967295", "255.255.255.255"},
        {"http://4294967296", NENHUM},
        {"http://0300.0250.0.1", "192.168.0.1"},
        {"http://0xC0.0XA8.0x0.0x1", "192.168.0.1"},
        {"http://0x", "0.0.0.0"},
        {"http://1.2.3.4.", "1.2.3.4"},
        {"http://1.2.3.4.5", NENHUM},
        {"http://1.2.3.4.5.6.7", NENHUM},
        {"http://256.0.0.1", NENHUM},
        {"http://1.2.3.256", NENHUM},
        {"http://1.2.65536", NENHUM},
        {"http://1.2.65535", "1.2.255.255"},
        {"http://1.2.3.09", NENHUM},     // 09 is no octal number
        {"http://1..2", NENHUM},
        {"http://example.123", NENHUM},  // ends in a number but is no address
        {"http://foo.0x4", NENHUM},
        {"http://foo.09", NENHUM},
        {"http://123.example", "123.example"},
        {"http://0x1g", "0x1g"},          // not a number at all: a domain
        {"http://１２７.0.0.1", "127.0.0.1"},  // full-width digits mapped by UTS #46
        {"http://99999999999999999999999.1", NENHUM},
        {"http://www.1.2.3.4", NENHUM},
    });
}

TEST(TextoNormalizarUrl, Ipv6) {
    conferir({
        {"http://[::1]:80/", "[::1]"},
        {"http://[::1]", "[::1]"},
        {"[::1]:8080", "[::1]"},
        {"http://[0:0:0:0:0:0:0:1]", "[::1]"},
        {"http://[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
        {"http://[1:0:0:0:2:0:0:3]", "[1::2:0:0:3]"},
        {"http://[1:0:2:0:3:0:4:0]", "[1:0:2:0:3:0:4:0]"},
        {"http://[1::]", "[1::]"},
        {"http://[::]", "[::]"},
        {"http://[2001:DB8::0001]", "[2001:db8::1]"},
        {"http://[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
        {"http://[::127.0.0.1]", "[::7f00:1]"},
        {"http://[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:102:304]"},
        {"http://user@[::1]:1/", "[::1]"},
        {"http://[::1", NENHUM},
        {"http://[]", NENHUM},
        {"http://[:1]", NENHUM},
        {"http://[1::2::3]", NENHUM},
        {"http://[1:2:3:4:5:6:7:8:9]", NENHUM},
        {"http://[1:2:3:4:5:6:7]", NENHUM},
        {"http://[12345::1]", NENHUM},
        {"http://[1:]", NENHUM},
        {"http://[::1.2.3]", NENHUM},
        {"http://[::1.2.3.4.5]", NENHUM},
        {"http://[::01.2.3.4]", NENHUM},
        {"http://[::256.2.3.4]", NENHUM},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]", NENHUM},
        {"http://[::1]x", NENHUM},
        {"http://[::1]:x", NENHUM},
        {"http://[g::1]", NENHUM},
    });
}

TEST(TextoNormalizarUrl, BrancosEControles) {
    conferir({
        {"https://exa mple.com", NENHUM},
        {"https://exa\x01mple.com", NENHUM},
        {"https://exa\x1Fmple.com", NENHUM},
        {"https://exa\x7Fmple.com", NENHUM},
        {"https://exa\0mple.com"sv, NENHUM},
        {"https://exa%00mple.com", NENHUM},
        {"https://exa%01mple.com", NENHUM},
        {"https://exa\xC2\xA0mple.com", NENHUM},  // NBSP maps to a space in UTS #46
        {"https://exa\tmple.com", "example.com"},  // the URL parser removes tab, LF and CR
        {"https://exa\nmple.com", "example.com"},
        {"\thttps://example.com\r\n", "example.com"},
        {"https://example.com   ", "example.com"},  // trailing spaces are stripped by the parser
        {"  https://example.com", "example.com"},   // and leading ones
        {"  example.com", NENHUM},                   // after the "https://" that step 1 adds, not
        {"example.com  ", "example.com"},
        {"https://a<b.com", NENHUM},
        {"https://a>b.com", NENHUM},
        {"https://a^b.com", NENHUM},
        {"https://a|b.com", NENHUM},
        {"https://a]b.com", NENHUM},
        {"", NENHUM},
        {"   ", NENHUM},
        {"\xFF\xFE", NENHUM},
    });
}

TEST(TextoNormalizarUrl, NuncaQuebraComLixo) {
    const std::vector<std::string> pecas = {"a", "B", "1", ".", ":", "/", "\\", "@", "[", "]", "%", "%4",
                                            "0x", "://", "http", "xn--", "ç", "\xFF", " ", "\t", "?", "#",
                                            "\xC2\xAD", "\xD7\x90", "::", "255", "file:", "foo:"};
    std::mt19937 gerador(4101);
    std::uniform_int_distribution<std::size_t> escolha(0, pecas.size() - 1);
    std::uniform_int_distribution<int> tamanho(0, 14);
    for (int k = 0; k < 30000; ++k) {
        std::string texto;
        for (int n = tamanho(gerador); n > 0; --n) texto += pecas[escolha(gerador)];
        const auto host = normalizar_url(texto);
        if (host) {
            ASSERT_TRUE(utf8_valido(*host)) << visivel(texto);
            for (char b : *host) {
                ASSERT_FALSE(b == ' ' || b == '/' || b == '?' || b == '#' || b == '@') << visivel(texto);
                ASSERT_FALSE(b >= 'A' && b <= 'Z') << visivel(texto);
            }
        }
    }
}

// ---- simplificar_endereco -------------------------------------------------------------------

TEST(TextoSimplificarEndereco, Tabela) {
    const std::vector<Caso> casos = {
        {" HTTPS://Example.com/a/ ", "example.com/a"},
        {"http://example.org//", "example.org"},
        {"https://", ""},
        {"ftp://x", "ftp://x"},
        {"", ""},
        {" \t\n", ""},
        {"http://", ""},
        {"https://http://x/", "http://x"},  // one prefix only
        {"http://https://x", "https://x"},
        {"HTTP://X.COM", "x.com"},
        {"example.com", "example.com"},
        {"https:/example.com", "https:/example.com"},
        {"///", ""},
        {"a/b/", "a/b"},
        {"\xC2\xA0https://Ação.com/\xE3\x80\x80", "ação.com"},  // Unicode white space, accents kept
        {"https://ΟΔΟΣ/", "οδος"},                              // full mapping with final sigma
        {"https://ΟΔΟΣ.com", "οδοσ.com"},                         // "." is case-ignorable: no final sigma
        {"İ", "i\xCC\x87"},                                       // full mapping of U+0130
        {"  a b  ", "a b"},                                       // inner blanks stay
        {"\xFF" "A/", "\xEF\xBF\xBD" "a"},                        // invalid UTF-8 becomes U+FFFD
        {" \xE2\x82 ", "\xEF\xBF\xBD"},
    };
    for (const auto& caso : casos) {
        const std::string obtido = simplificar_endereco(caso.entrada);
        EXPECT_EQ(obtido, caso.esperado) << visivel(caso.entrada) << " deu " << visivel(obtido);
    }
}

// ---- word tables ----------------------------------------------------------------------------

TEST(TextoTabelas, ConteudoEOrdem) {
    const std::vector<std::string_view> verbos = {
        "acha", "ache", "cade", "onde", "find", "achar", "busca", "where", "buscar", "busque",
        "search", "aquele", "aquela", "procura", "procure", "procurar", "encontra", "encontre",
        "encontrar"};
    const std::vector<std::string_view> ligacao = {
        "o", "a", "os", "as", "um", "uma", "de", "da", "do", "das", "dos", "meu", "minha", "meus",
        "minhas", "pra", "para", "pro", "em", "no", "na", "nos", "nas", "esse", "essa", "isso",
        "site", "link", "pasta", "aqui", "ai", "me", "eu", "the", "to", "in", "of"};
    EXPECT_EQ(std::vector<std::string_view>(VERBOS_DE_BUSCA.begin(), VERBOS_DE_BUSCA.end()), verbos);
    EXPECT_EQ(std::vector<std::string_view>(PALAVRAS_DE_LIGACAO.begin(), PALAVRAS_DE_LIGACAO.end()), ligacao);

    std::set<std::string_view> vistas;
    for (const auto* tabela : {&verbos, &ligacao}) {
        for (std::string_view palavra : *tabela) {
            EXPECT_EQ(normalizar(palavra), palavra) << palavra;  // stored in normalised form
            EXPECT_TRUE(vistas.insert(palavra).second) << "repetida: " << palavra;
        }
    }
    static_assert(VERBOS_DE_BUSCA[0] == "acha" && VERBOS_DE_BUSCA[18] == "encontrar");
    static_assert(PALAVRAS_DE_LIGACAO[0] == "o" && PALAVRAS_DE_LIGACAO[36] == "of");
}

TEST(TextoTirarVerbosDeBusca, Tabela) {
    struct CasoLista {
        std::vector<std::string_view> entrada;
        std::vector<std::string_view> esperado;
    };
    std::vector<CasoLista> casos = {
        {{"acha", "o", "site", "do", "banco"}, {"banco"}},
        {{"acha", "o", "site"}, {}},
        {{}, {}},
        {{"procurar", "receita", "de", "bolo"}, {"receita", "bolo"}},
        {{"bolo", "de", "receita"}, {"bolo", "receita"}},
        {{"encontrar", "encontrar", "x", "encontrar"}, {"x"}},
        {{"Acha", "acha", "achá", "ach", "achas"}, {"Acha", "achá", "ach", "achas"}},  // byte for byte
        {{"where", "is", "the", "pasta", "of", "music"}, {"is", "music"}},
        {{"", "a"}, {""}},
    };
    // Every word of both tables goes.
    std::vector<std::string_view> todas(VERBOS_DE_BUSCA.begin(), VERBOS_DE_BUSCA.end());
    todas.insert(todas.end(), PALAVRAS_DE_LIGACAO.begin(), PALAVRAS_DE_LIGACAO.end());
    casos.push_back({todas, {}});
    for (auto& caso : casos) {
        std::vector<std::string_view> palavras = caso.entrada;
        tirar_verbos_de_busca(palavras);
        EXPECT_EQ(palavras, caso.esperado);
    }
}

TEST(TextoTirarVerbosDeBusca, ComPalavrasDeNormalizar) {
    const std::string normal = normalizar("  Cadê o SITE do Banco  ");
    std::vector<std::string_view> palavras;
    for (std::size_t inicio = 0; inicio <= normal.size();) {
        std::size_t fim = normal.find(' ', inicio);
        if (fim == std::string::npos) fim = normal.size();
        palavras.push_back(std::string_view(normal).substr(inicio, fim - inicio));
        inicio = fim + 1;
    }
    tirar_verbos_de_busca(palavras);
    EXPECT_EQ(palavras, std::vector<std::string_view>{"banco"});
}

}  // namespace
}  // namespace korvane
