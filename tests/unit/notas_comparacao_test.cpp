// Line comparison of notes: the merge of a rewritten text and the change summary, through
// the table and through the linear fallback past the cell limit.
#include <gtest/gtest.h>

#include <string>

#include "korvane/assistente/notas.hpp"

namespace korvane {
namespace {

std::string linhas(std::size_t quantas, std::string_view prefixo, bool final = true, std::string_view fim = {}) {
    std::string texto;
    for (std::size_t k = 0; k < quantas; ++k) {
        texto += prefixo;
        texto += std::to_string(k);
        texto += fim;
        if (final || k + 1 < quantas) texto.push_back('\n');
    }
    return texto;
}

TEST(NotasMesclar, CasosDaTabela) {
    struct Caso {
        const char* nome;
        std::string velho;
        std::string novo;
        std::string esperado;
    };
    const Caso casos[] = {
        {"espaço final mantido e linha final restaurada", "a  \nb\n", "a\nB", "a  \nB\n"},
        {"sem linha final no velho nada se acrescenta", "a\nb", "a\nb\nc", "a\nb\nc"},
        {"novo vazio", "a\n", "", "\n"},
        {"espaço inicial conta", " a\n", "a\n", "a\n"},
        {"retorno de carro é espaço final", "a\r\nb\r\n", "a\nb\nc\n", "a\r\nb\r\nc\n"},
        {"linha removida", "a\nb\nc\n", "a\nc\n", "a\nc\n"},
        {"iguais", "x\ny", "x\ny", "x\ny"},
        {"tudo novo", "a\nb", "c\nd", "c\nd"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(mesclar_linhas(caso.velho, caso.novo), caso.esperado);
    }
}

TEST(NotasMesclar, NoLimiteDeCelulasUsaATabelaAcimaDeleDevolveONovo) {
    // Texts without a final line feed, so the line counts are exact. 2,000 x 2,000 lines
    // (4,000,000 cells): the table still decides, and every line the model only stripped of
    // its trailing blanks comes back as it was.
    const std::string velho = linhas(2000, "l", false, "  ");
    const std::string novo = linhas(2000, "l", false);
    EXPECT_EQ(mesclar_linhas(velho, novo), velho);

    // 2,001 old lines and 2,000 new ones: 4,002,000 cells, the new text comes back as it is.
    EXPECT_EQ(mesclar_linhas(linhas(2001, "l", false, "  "), novo), novo);
}

TEST(NotasComparar, ResumoDasMudancas) {
    struct Caso {
        const char* nome;
        std::string velho;
        std::string novo;
        std::size_t limite;
        std::string esperado;
    };
    const Caso casos[] = {
        {"grupos separados", "a\nb\nc\nd", "a\nB\nc\nd\ne", 12, "− b\n+ B\n…\n+ e"},
        {"corte no limite", "a\nb\nc\nd", "a\nB\nc\nd\ne", 2, "− b\n+ B\n… e mais 1 linhas"},
        {"reticências cortadas não contam", "a\nb\nc\nd", "a\nB\nc\nd\ne", 3, "− b\n+ B\n…\n… e mais 1 linhas"},
        {"limite zero", "a", "b", 0, "… e mais 2 linhas"},
        {"iguais", "a\nb", "a\nb", 12, ""},
        {"fins de linha CRLF e LF", "a\r\nb\r\n", "a\nb", 12, ""},
        {"linha final a mais", "a\nb", "a\nb\n", 12, ""},
        {"espaço final conta", "a \nb", "a\nb", 12, "− a \n+ a"},
        {"mudança na primeira linha", "x\na\nb", "y\na\nb", 12, "− x\n+ y"},
        {"empate: remoção antes de acréscimo", "a\nb", "b\na", 12, "− a\n…\n+ a"},
        {"de vazio", "", "a\nb", 12, "+ a\n+ b"},
        {"para vazio", "a\nb\n", "", 12, "− a\n− b"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(comparar_linhas(caso.velho, caso.novo, caso.limite), caso.esperado);
    }
}

TEST(NotasComparar, NoLimiteDeCelulasUsaATabela) {
    // 2,000 by 2,000 lines: the table still decides. Moving the first line to the end is one
    // removal and one addition, with the unchanged lines between them.
    const std::string velho = linhas(2000, "l");
    std::string novo = velho.substr(3) + "l0\n";
    EXPECT_EQ(comparar_linhas(velho, novo, 12), "− l0\n…\n+ l0");
}

TEST(NotasComparar, AcimaDoLimiteUsaCabecaECauda) {
    // 2,001 by 2,000 lines: past the limit, the same move shows as every line between the
    // common head and tail removed and added again.
    const std::string velho = linhas(2001, "l");
    std::string novo = velho.substr(3);  // l1..l2000
    novo.erase(novo.size() - 6);         // l1..l1999
    novo += "l0\n";                      // 2,000 lines
    const auto resumo = comparar_linhas(velho, novo, 3);
    EXPECT_EQ(resumo, "− l0\n− l1\n− l2\n… e mais 3998 linhas");

    // Head and tail kept, the changed middle shown once: no "…" in the fallback.
    std::string a = linhas(3000, "x");
    std::string b = a;
    b.replace(b.find("x1500\n"), 6, "y\n");
    EXPECT_EQ(comparar_linhas(a, b, 12), "− x1500\n+ y");
}

}  // namespace
}  // namespace korvane
