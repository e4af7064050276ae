#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "korvane/app/plataforma/processo.hpp"

namespace pf = korvane::app::plataforma;
using namespace std::chrono_literals;

namespace {

TEST(JanelaProcesso, ColetaSaidaEArgumentosChegamSemShell) {
    auto saida = pf::executar_programa("printf", std::vector<std::string>{"%s|", "a b", "$HOME", ";", "*"}, 5s);
    ASSERT_TRUE(saida.has_value());
    EXPECT_EQ(*saida, "a b|$HOME|;|*|");
}

TEST(JanelaProcesso, StatusDeSaidaNaoImporta) {
    auto saida = pf::executar_programa("false", {}, 5s);
    ASSERT_TRUE(saida.has_value());
    EXPECT_EQ(*saida, "");
}

TEST(JanelaProcesso, ProgramaInexistente) {
    EXPECT_FALSE(pf::executar_programa("korvane-programa-que-nao-existe", {}, 5s).has_value());
}

TEST(JanelaProcesso, TempoEsgotadoMataOProcesso) {
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_FALSE(pf::executar_programa("sleep", std::vector<std::string>{"30"}, 200ms).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
}

TEST(JanelaProcesso, SaidaLimitada) {
    auto saida = pf::executar_programa("head", std::vector<std::string>{"-c", "3000000", "/dev/zero"}, 10s);
    ASSERT_TRUE(saida.has_value());
    EXPECT_EQ(saida->size(), pf::SAIDA_MAXIMA);
}

}  // namespace
