// Value texts of requests and the checks of bundle names and identifiers.
#include <gtest/gtest.h>

#include "korvane/servico/api.hpp"

namespace korvane {
namespace {

// Checks the pure value helpers of the service API over tables of inputs. texto_pasta gives a text
// only when its flag is set, with "sem-pasta" for no folder, and the number helpers print the
// whole 64-bit range or a given fallback. contem_espaco, validar_nome_pacote and
// validar_identificador_pacote are each run over texts that must be accepted or refused.
TEST(ApiValores, TextoDaPasta) {
    EXPECT_EQ(texto_pasta(false, std::nullopt), std::nullopt);
    EXPECT_EQ(texto_pasta(false, 12), std::nullopt);
    EXPECT_EQ(texto_pasta(true, std::nullopt), "sem-pasta");
    EXPECT_EQ(texto_pasta(true, 12), "12");
    EXPECT_EQ(texto_numero(std::nullopt), std::nullopt);
    EXPECT_EQ(texto_numero(18446744073709551615u), "18446744073709551615");
    EXPECT_EQ(texto_numero_ou(std::nullopt, "sem-pasta"), "sem-pasta");
    EXPECT_EQ(texto_numero_ou(0, "sem-pasta"), "0");
}

TEST(ApiValores, ContemEspaco) {
    // The blanks found include NEL, NBSP, thin space and ideographic space beside ASCII ones, but
    // not the zero-width space. A byte cut off in the middle of a UTF-8 sequence counts as no
    // blank.
    const std::pair<std::string_view, bool> casos[] = {
        {"", false},
        {"abc", false},
        {"https://a.b/c", false},
        {"a b", true},
        {"a\tb", true},
        {"a\nb", true},
        {"a\u0085b", true},
        {"a\u00A0b", true},
        {"a\u2009b", true},
        {"a\u3000b", true},
        {"a\u200Bb", false},  // zero-width space is not White_Space
        {"caf\xC3", false},   // a cut sequence is no blank
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(contem_espaco(texto), esperado) << texto;
}

TEST(ApiValores, NomeDePacote) {
    const std::string cinquenta(50, 'a');
    // Names of 1 to 50 characters pass, so 51 fails. Accented letters, spaces, dots and slashes
    // are refused, while "-", "_" and digits are accepted.
    const std::pair<std::string, bool> casos[] = {
        {"", false},
        {cinquenta, true},
        {cinquenta + "b", false},
        {"links-uteis_2", true},
        {"ação", false},
        {"dois nomes", false},
        {"a.b", false},
        {"a/b", false},
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(validar_nome_pacote(texto), esperado) << texto;
}

TEST(ApiValores, IdentificadorDePacote) {
    // The 120-byte limit applies to the whole identifier, with one dot joining two non-empty parts
    // and no limit on either part alone. A second dot, an empty side, a space, an accent, "%" or
    // "/" is refused.
    const std::string cento_vinte = std::string(60, 'h') + "." + std::string(59, 'n');
    ASSERT_EQ(cento_vinte.size(), 120u);
    const std::pair<std::string, bool> casos[] = {
        {"ana.links", true},
        {"a-b_c.D-9", true},
        {std::string(70, 'h') + "." + std::string(10, 'n'), true},  // no limit per part
        {cento_vinte, true},
        {cento_vinte + "x", false},
        {"analinks", false},
        {"ana.links.mais", false},
        {".links", false},
        {"ana.", false},
        {".", false},
        {"", false},
        {"ana .links", false},
        {"ana.links ", false},
        {"ana.lín", false},
        {"../eu", false},
        {"ana.%2e", false},
        {"ana/x.y", false},
    };
    for (const auto& [texto, esperado] : casos) EXPECT_EQ(validar_identificador_pacote(texto), esperado) << texto;
}

}  // namespace
}  // namespace korvane
