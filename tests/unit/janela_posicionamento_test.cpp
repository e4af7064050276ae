/*
 * Checks the window placement helpers against worked numbers. encaixar puts a box 256 wide and at
 * most 560 tall in the bottom-right corner of a work area. area_hyprland reads the first focused
 * monitor in hyprctl's JSON list as a work area in logical pixels, with its reserved edges taken
 * off. regra_hyprland turns that area's box into an "exact x y" rule whose coordinates go through
 * truncar_saturado. Output that area_hyprland cannot read gives no area and so no rule, and
 * atalho_confiavel is checked over all four combinations of its two flags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvane/app/plataforma/posicionamento.hpp"

namespace pf = korvane::app::plataforma;

namespace {

struct CasoEncaixe {
    const char* nome;
    pf::AreaTrabalho area;
    pf::Encaixe esperado;
};

TEST(JanelaPosicionamento, EncaixaNoCantoInferiorDireitoDaAreaDeTrabalho) {
    // Each box is x = area.x + largura - 256 and y = area.y + altura - min(560, altura); for the
    // 1366 by 500 screen the height is capped at 500, so x = 1366 - 256 = 1110 and y = 0 + 500 -
    // 500 = 0.
    const CasoEncaixe casos[] = {
        {"tela cheia 1920", {0, 0, 1920, 1040}, {256, 560, 1664, 480}},
        {"tela baixa limita a altura", {0, 0, 1366, 500}, {256, 500, 1110, 0}},
        {"monitor à esquerda do primário", {-1280, 0, 1280, 984}, {256, 560, -256, 424}},
        {"altura exatamente 560", {100, 50, 800, 560}, {256, 560, 644, 50}},
        {"painel no topo desloca y", {0, 30, 2048, 1122}, {256, 560, 1792, 592}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const pf::Encaixe e = pf::encaixar(caso.area);
        EXPECT_DOUBLE_EQ(e.largura, caso.esperado.largura);
        EXPECT_DOUBLE_EQ(e.altura, caso.esperado.altura);
        EXPECT_DOUBLE_EQ(e.x, caso.esperado.x);
        EXPECT_DOUBLE_EQ(e.y, caso.esperado.y);
    }
}

struct CasoHyprland {
    const char* nome;
    const char* saida;
    std::optional<pf::AreaTrabalho> area;
    const char* regra;  // nullptr when there is no area
};

// The area is width and height divided by scale (swapped for transforms 1 and 7), moved right and
// down by reserved[0] and reserved[1] and shrunk by them; for 2560 by 1440 at 1.25 with 30
// reserved on top that is 2048 by 1152, then y 30 and height 1122, so the rule's corner is 2048 -
// 256 = 1792, 30 + 1122 - 560 = 592.
TEST(JanelaPosicionamento, AreaDeTrabalhoPeloHyprctl) {
    // In the fraction case x is 2560 / 1.5 - 256 = 1450.67, cut to 1450; with scale missing or
    // given as a string, 0.1 turns 100 by 50 into 1000 by 500, and a short reserved list counts
    // its missing edges as 0.
    const CasoHyprland casos[] = {
        {"monitor focado escala 1.25",
         R"([{"focused":true,"x":0,"y":0,"width":2560,"height":1440,"scale":1.25,"transform":0,"reserved":[0,30,0,0]}])",
         pf::AreaTrabalho{0, 30, 2048, 1122}, "exact 1792 592,class:^(korvane-desktop)$"},
        {"girado 90 graus troca largura e altura",
         R"([{"focused":true,"x":0,"y":0,"width":2560,"height":1440,"scale":1.25,"transform":1,"reserved":[0,30,0,0]}])",
         pf::AreaTrabalho{0, 30, 1152, 2018}, "exact 896 1488,class:^(korvane-desktop)$"},
        {"transform 7 também gira",
         R"([{"focused":true,"width":100,"height":200,"scale":1,"transform":7,"reserved":[0,0,0,0]}])",
         pf::AreaTrabalho{0, 0, 200, 100}, "exact -56 0,class:^(korvane-desktop)$"},
        {"transform negativo ou fracionário não gira",
         R"([{"focused":true,"width":100,"height":200,"scale":1,"transform":-1,"reserved":[0,0,0,0]},
             {"focused":true,"width":1,"height":1,"reserved":[]}])",
         pf::AreaTrabalho{0, 0, 100, 200}, "exact -156 0,class:^(korvane-desktop)$"},
        {"fração da posição é cortada",
         R"([{"focused":true,"x":0,"y":0,"width":2560,"height":1440,"scale":1.5,"transform":0,"reserved":[0,0,0,0]}])",
         pf::AreaTrabalho{0, 0, 2560 / 1.5, 960}, "exact 1450 400,class:^(korvane-desktop)$"},
        {"escala ausente vale 0.1",
         R"([{"focused":true,"width":100,"height":50,"reserved":[0,0,0,0]}])",
         pf::AreaTrabalho{0, 0, 1000, 500}, "exact 744 0,class:^(korvane-desktop)$"},
        {"escala em texto vale 0.1",
         R"([{"focused":true,"width":100,"height":50,"scale":"2","reserved":[10,0,0,0]}])",
         pf::AreaTrabalho{10, 0, 990, 500}, "exact 744 0,class:^(korvane-desktop)$"},
        {"primeiro focado vence; não-objetos são pulados",
         R"([1,"x",{"focused":false,"width":5},{"focused":true,"x":-1280,"width":1280,"height":984,"scale":1,"reserved":[0,0,0,0]},
             {"focused":true,"width":9,"height":9,"scale":1,"reserved":[0,0,0,0]}])",
         pf::AreaTrabalho{-1280, 0, 1280, 984}, "exact -256 424,class:^(korvane-desktop)$"},
        {"reserved curto conta as bordas que faltam como 0",
         R"([{"focused":true,"width":1000,"height":800,"scale":1,"reserved":[0,40]}])",
         pf::AreaTrabalho{0, 40, 1000, 760}, "exact 744 240,class:^(korvane-desktop)$"},
        {"focused precisa ser true", R"([{"focused":1,"width":1,"height":1,"reserved":[0,0,0,0]}])", std::nullopt, nullptr},
        {"sem reserved", R"([{"focused":true,"width":1920,"height":1080,"scale":1}])", std::nullopt, nullptr},
        {"reserved que não é lista", R"([{"focused":true,"reserved":{"0":1}}])", std::nullopt, nullptr},
        {"lista vazia", "[]", std::nullopt, nullptr},
        {"objeto em vez de lista", R"({"focused":true,"reserved":[0,0,0,0]})", std::nullopt, nullptr},
        {"texto após o valor", R"([{"focused":true,"reserved":[0,0,0,0]}] x)", std::nullopt, nullptr},
        {"não é JSON", "hyprctl: command not found", std::nullopt, nullptr},
        {"vazio", "", std::nullopt, nullptr},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto area = pf::area_hyprland(caso.saida);
        // ASSERT ends this case on a mismatch, so the dereferences below never touch an empty
        // optional.
        ASSERT_EQ(area.has_value(), caso.area.has_value());
        if (!area) continue;
        EXPECT_DOUBLE_EQ(area->x, caso.area->x);
        EXPECT_DOUBLE_EQ(area->y, caso.area->y);
        EXPECT_DOUBLE_EQ(area->largura, caso.area->largura);
        EXPECT_DOUBLE_EQ(area->altura, caso.area->altura);
        EXPECT_EQ(pf::regra_hyprland(*area), caso.regra);
    }
}

// Newlines and spaces around the JSON are accepted, and an object with focused true and a reserved
// list is enough even without width, height or scale.
TEST(JanelaPosicionamento, SaidaDoHyprctlComEspacosEmVolta) {
    EXPECT_TRUE(pf::area_hyprland("\n  [{\"focused\":true,\"reserved\":[0,0,0,0]}]\n\n").has_value());
}

// Truncation goes toward zero (-0.9 gives 0, -256.5 gives -256), NaN gives 0, and infinities or
// values beyond the int64 range clamp to its limits.
TEST(JanelaPosicionamento, TruncamentoSaturado) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double valor;
        std::int64_t esperado;
    } casos[] = {
        {1450.9, 1450},
        {-0.9, 0},
        {-256.5, -256},
        {std::nan(""), 0},
        {inf, std::numeric_limits<std::int64_t>::max()},
        {-inf, std::numeric_limits<std::int64_t>::min()},
        {1e30, std::numeric_limits<std::int64_t>::max()},
        {-1e30, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& caso : casos) EXPECT_EQ(pf::truncar_saturado(caso.valor), caso.esperado) << caso.valor;
}

// Only the pair (true, false) yields true; each of the other three combinations yields false.
TEST(JanelaPosicionamento, AtalhoSoContaForaDoWayland) {
    EXPECT_TRUE(pf::atalho_confiavel(true, false));
    EXPECT_FALSE(pf::atalho_confiavel(true, true));
    EXPECT_FALSE(pf::atalho_confiavel(false, false));
    EXPECT_FALSE(pf::atalho_confiavel(false, true));
}

}  // namespace
